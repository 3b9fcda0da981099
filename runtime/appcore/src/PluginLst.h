#pragma once

#include <map>
#include <string>

#include "IPluginList.h"

namespace IAPP_interface {

class IAppCore;

// The plug-in list registered as "core_pluginlst": a copy of each record, by
// name. No lock: used on the user-interface thread and by the fallback of
// QueryInterface on its caller's thread.
class CPluginLst final : public IPluginList {
public:
    explicit CPluginLst(IAppCore* core);
    ~CPluginLst();
    CPluginLst(const CPluginLst&) = delete;
    CPluginLst& operator=(const CPluginLst&) = delete;

    int AddPlugin(const PluginRecord* record) override;
    int RemovePlugin(const wchar_t* name) override;
    int GetPlugin(const wchar_t* name, PluginRecord* out) override;

private:
    std::map<std::wstring, PluginRecord, std::less<>> m_records;
    IAppCore* m_core;  // kept, not used
};

}  // namespace IAPP_interface
