#pragma once
// The application core's plug-in list, registered as "core_pluginlst": which
// library provides a service name. QueryInterface loads that library when the
// name is not registered.

namespace IAPP_interface {

// A fixed record; each field holds a zero-terminated text.
struct PluginRecord {
    wchar_t reserved[17];  // copied with the record, read by nobody
    wchar_t name[65];      // the service name (the key)
    wchar_t path[1025];    // the library to load for it
};

// No lock: used on the user-interface thread, or by QueryInterface on its
// caller's thread. Owned by the application core.
class IPluginList {
public:
    // Stores a copy of the record. 0 added, 1 a record of that name exists
    // (kept unchanged), -1 a null record or an empty name.
    virtual int AddPlugin(const PluginRecord* record) = 0;
    // 0 (also when there was no record), -1 for a null name.
    virtual int RemovePlugin(const wchar_t* name) = 0;
    // Copies the stored record to *out. 0 found, -1 not found or a null argument.
    virtual int GetPlugin(const wchar_t* name, PluginRecord* out) = 0;

protected:
    ~IPluginList() = default;
};

}  // namespace IAPP_interface
