// The machine-configuration upload after login, the configuration check's
// requests and replies, and the score look-ups of the check window.
#include "CMainWndCore.h"

#include "mainwnd/MainWndShared.h"
#include "host/TVRActionReport.h"
#include "mainwnd/MainFrameMessages.h"
#include "util/StringEncoding.h"

#include <cstring>
#include <cwctype>

// Rounds down by shifting, to whole mebibytes below 1 GiB and whole gibibytes from there on. For
// example, 524,288,000 bytes gives "500MB", and 1,610,612,736 bytes (1.5 GiB) gives "1GB".
std::string CMainWndCore::FormatByteSize(uint64_t bytes)
{
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    if (bytes < kGiB)
        return std::to_string(bytes >> 20) + "MB";
    return std::to_string(bytes >> 30) + "GB";
}

// Sends this machine's measured text in one request. It stops silently when there is no collector
// or no request methods, and with a log line on an empty session id or an empty CPU name, which is
// taken as no measurement.
void CMainWndCore::OnUploadUserConfigure()
{
    Util::Lock hold(m_RequestLock);
    std::wstring sid;
    GetSid(sid);
    if (sid.empty()) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnUploadUserConfigure | sid is null.";
        return;
    }
    if (!m_pLocalConfigure)
        return;
    const LocalPCInfo info = m_pLocalConfigure->GetPCInfo();
    if (info.cpu.empty()) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnUploadUserConfigure | pcLocalInfo is null.";
        return;
    }
    ITvrReqMethod* methods = ReqMethods();
    if (!methods)
        return;
    auto utf8 = [](const std::wstring& text) { return Util::StringEncoding::unicodeToUtf8(text.c_str()); };
    const std::string memory = FormatByteSize(info.memory);
    const std::string disk = FormatByteSize(info.diskFree);
    // The record is zeroed first, so the tag copy, limited to one less than the buffer, always
    // ends with a terminating zero.
    RequestUserData data{};
    std::strncpy(data.tag, "upload_user_local_PC_configuer", sizeof data.tag - 1);
    // The converted temporaries live until the end of the full call expression, so every c_str
    // pointer stays valid while the request is built.
    methods->UploadPCConfigure(utf8(sid).c_str(), utf8(info.cpu).c_str(), utf8(info.gc).c_str(), memory.c_str(),
                               utf8(info.directx).c_str(), utf8(info.os).c_str(), disk.c_str(), &data);
}

void CMainWndCore::OnDetectionConfigure(int64_t gameId)
{
    if (!IsNetworkConnected()) {
        if (m_pMainFrameWnd)
            m_pMainFrameWnd->PostMessage(MainFrameMsg::WM_MAINFRAME_OFFLINE_NOTICE, 0, 0);
        return;
    }
    if (gameId <= 0) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnDetectionConfigure | lGameId is error.";
        return;
    }
    // Remembered because the list reply, handled in OnParsePCConfigList, asks for this game's
    // requirements later with this id.
    m_lDetectGameId = gameId;
    CTVRReportHelper report(ACT_CHECKCONFIG_CLICKNUM, m_pAppCore);
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->PostMessage(MainFrameMsg::WM_MAINFRAME_CHECK_CONFIG, 0, 0);
    // Only the graphics table is checked as a sign that the score lists arrived. While it is
    // empty, the lists are asked for first and the game request follows their reply; otherwise the
    // game is asked for at once.
    if (m_mapGcScore.empty())
        OnGetGamePCConfigList();
    else
        OnGetGameConfigInfo(gameId);
}

void CMainWndCore::OnGetGamePCConfigList()
{
    ITvrReqMethod* methods = ReqMethods();
    if (!methods) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnGetGamePCConfigList | pTvrReqCore is null.";
        return;
    }
    RequestUserData data{};
    std::strncpy(data.tag, "Get_game_PCConfig_list", sizeof data.tag - 1);
    methods->GetPCConfigList(&data);
}

void CMainWndCore::OnGetGameConfigInfo(int64_t gameId)
{
    ITvrReqMethod* methods = ReqMethods();
    if (!methods) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnGetGameConfigInfo | pTvrReqCore is null.";
        return;
    }
    if (gameId <= 0) {
        MW_LOG(Util::Log::Err) << "CMainWndCore::OnGetGameConfigInfo | lGameId is error. " << gameId;
        return;
    }
    RequestUserData data{};
    std::strncpy(data.tag, "Get_game_PCConfig_Info", sizeof data.tag - 1);
    methods->GetGameConfig(gameId, &data);
}

void CMainWndCore::OnParsePCConfigList(const PCConfigListSet* set)
{
    if (!set)
        return;
    // Each reply list is paired with its table. A missing list or missing items is skipped, a
    // repeated name keeps the last value, and entries from earlier replies are never cleared.
    const std::pair<const PCConfigList*, std::map<std::wstring, int>*> lists[] = {
        {set->gc, &m_mapGcScore}, {set->directx, &m_mapDirectxScore}, {set->cpu, &m_mapCpuScore},
        {set->os, &m_mapOsScore}};
    for (const auto& [list, table] : lists) {
        if (!list || !list->items)
            continue;
        for (int32_t i = 0; i < list->count; ++i)
            (*table)[list->items[i].name] = list->items[i].value;
    }
    // Chains to the game request with the stored id. Before any detection that id is not positive,
    // so OnGetGameConfigInfo logs and sends nothing.
    OnGetGameConfigInfo(m_lDetectGameId);
}

void CMainWndCore::OnParseGameConfig(const PCRequirementRecord* records, int count)
{
    // Exactly two records are expected and passed on in order. Any other count, or null, drops the
    // reply without telling the window.
    if (!records || count != 2)
        return;
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->ShowGameRequirements(records[0], records[1]);
}

void CMainWndCore::OnGameConfigFailed()
{
    if (m_pMainFrameWnd)
        m_pMainFrameWnd->OnGameConfigFailed();
}

// Trims whitespace at both ends, then looks the name up exactly and case-sensitively. L"  abc \t"
// looks up L"abc", and an absent name gives -1.
int CMainWndCore::LookupConfigScore(const std::map<std::wstring, int>& table, const std::wstring& name)
{
    std::wstring key = name;
    while (!key.empty() && std::iswspace(key.back()))
        key.pop_back();
    size_t first = 0;
    while (first < key.size() && std::iswspace(key[first]))
        ++first;
    key.erase(0, first);
    const auto found = table.find(key);
    return found == table.end() ? -1 : found->second;
}

void CMainWndCore::ScoreLocalConfig(const LocalPCInfo& info, int& gcScore, int& directxScore, int& cpuScore)
{
    gcScore = LookupConfigScore(m_mapGcScore, info.gc);
    std::wstring directx = info.directx;
    // Only the seventh character is uppercased, so L"abcdefg 1" is looked up as L"abcdefG 1".
    // Names shorter than seven characters are used as they are.
    if (directx.size() >= 7)
        directx[6] = static_cast<wchar_t>(std::towupper(directx[6]));
    directxScore = LookupConfigScore(m_mapDirectxScore, directx);
    cpuScore = LookupConfigScore(m_mapCpuScore, info.cpu);
}
