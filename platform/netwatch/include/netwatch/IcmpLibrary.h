#pragma once
// The ICMP echo library loaded at run time (see IcmpApi.h): the probe uses it
// when it is there and falls back to its own means when it is not.
#include "netwatch/IcmpApi.h"

#include <string>

namespace Util {

class IcmpLibrary {
public:
    // The library's usual place: "libicmp.so" in the program folder.
    static std::string defaultPath();

    // Loads the library at path (RTLD_NOW | RTLD_LOCAL) and looks up its three
    // functions; unloads it again when it is destroyed.
    explicit IcmpLibrary(const std::string& path);
    ~IcmpLibrary();
    IcmpLibrary(const IcmpLibrary&) = delete;
    IcmpLibrary& operator=(const IcmpLibrary&) = delete;

    bool isLoaded() const { return m_module != nullptr; }
    // Loaded and all three functions found.
    bool isComplete() const { return createFile && closeHandle && sendEcho; }
    // The loader's message when the library could not be loaded.
    const std::string& loadError() const { return m_error; }

    PFN_IcmpCreateFile createFile = nullptr;
    PFN_IcmpCloseHandle closeHandle = nullptr;
    PFN_IcmpSendEcho sendEcho = nullptr;

private:
    void* m_module = nullptr;
    std::string m_error;
};

}  // namespace Util
