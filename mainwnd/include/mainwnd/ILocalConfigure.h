#pragma once
// The machine-configuration collector as the main-window service uses it.
//
// Thread contract: the collector fills its record on a thread of its own; the
// service reads it on the user-interface thread while holding its request lock.
#include <cstdint>
#include <string>

// This machine's configuration, laid out as the platform's requirement records.
struct LocalPCInfo {
    std::wstring cpu;        // processor name; empty until the collector has read it
    std::wstring gc;         // graphics card name
    uint64_t memory = 0;     // bytes
    std::wstring directx;    // "DirectX " and the level, as the platform's requirement records name it
    std::wstring os;         // operating-system name
    uint64_t diskFree = 0;   // free bytes of the download drive
    // The graphics interface as it was read, the text shown for this machine
    // beside the DirectX a game asks for ("OpenGL 4.6"); empty when none was read.
    std::wstring graphicsApi;
};

class ILocalConfigure {
public:
    virtual ~ILocalConfigure() = default;
    // The current record; refreshes the free-disk value first.
    virtual LocalPCInfo GetPCInfo() = 0;
    // Re-reads the free bytes of the download drive.
    virtual uint64_t GetDiskDrive() = 0;
};
