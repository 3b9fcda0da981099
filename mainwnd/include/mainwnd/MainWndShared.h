#pragma once
// What the main-window plug-in's sources share: its log category and service
// names, and the look-up of another plug-in's service.
#include "IAppCore.h"
#include "util/Log.h"

// Every log line of the plug-in: MW_LOG(Util::Log::Debug) << "CFoo::Bar | text";
#define MW_LOG(level) TVR_LOG(level, "TVRMainWnd")

namespace mainwnd {

inline constexpr const wchar_t* kMainWndService = L"core_TvrMainWnd";
inline constexpr const wchar_t* kNetworkService = L"core_network";
inline constexpr const wchar_t* kEventService = L"core_eventmagr";
inline constexpr const wchar_t* kReqCoreService = L"tvr_reqcore";
inline constexpr const wchar_t* kResourceService = L"call_tvrrccore";
inline constexpr const wchar_t* kDownloadService = L"call_tvrDownloadMgr";
inline constexpr const wchar_t* kTrayService = L"call_tvrTrayManager";

// The service registered under name, or null (a missing service skips a step).
template <class T>
T* LookUp(IAPP_interface::IAppCore* core, const wchar_t* name)
{
    void* found = nullptr;
    if (!core || core->QueryInterface(name, &found) != 0)
        return nullptr;
    return static_cast<T*>(found);
}

}  // namespace mainwnd
