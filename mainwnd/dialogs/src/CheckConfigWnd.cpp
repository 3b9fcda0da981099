#include "dialogs/CheckConfigWnd.h"

#include "dialogs/CheckRules.h"
#include "dialogs/MainWndDialogs.h"
#include "util/Log.h"

#include <algorithm>
#include <cwchar>

using namespace DuiLib;
using CheckRules::Verdict;

namespace {

constexpr const char* kLog = "TVRMainWnd";
const wchar_t* const kDoneImage = L"file='MainWnd/btn_boxstates.png' source='0,90,30,120'";

// The spinner's frame counter, shared by every check window (user-interface thread).
int g_progressFrame = 0;

LocalPCInfo AsRecord(const PCRequirementRecord& r)
{
    LocalPCInfo info;
    info.cpu = r.cpu;
    info.gc = r.gc;
    info.directx = r.directx;
    info.os = r.os;
    return info;
}

bool Blank(const std::wstring& text) { return text.find_first_not_of(L" \t\r\n") == std::wstring::npos; }

// A record that asks for nothing: the platform knows no requirement of the game.
bool AsksNothing(const PCRequirementRecord& r)
{
    return Blank(r.cpu) && Blank(r.gc) && Blank(r.directx) && Blank(r.os) && r.mem <= 0 && r.hd <= 0;
}

// The row names of the layout: the prefix of "hor<row>failedresult" and of the
// "std/rec/local<row>param" labels.
const wchar_t* const kRows[] = {L"cpu", L"vcard", L"memory", L"directx", L"systemversion", L"hd"};

}  // namespace

CCheckConfigWnd::CCheckConfigWnd(ConfigScorer scorer) : m_scorer(std::move(scorer)) {}

UINT CCheckConfigWnd::Open(std::unique_ptr<CCheckConfigWnd>& slot, HWND owner, ConfigScorer scorer,
                           const LocalPCInfo& local, const std::wstring& drive)
{
    // The window of an earlier check goes before its object does.
    if (slot && slot->GetHWND() && IsWindow(slot->GetHWND()))
        DestroyWindow(*slot);
    slot = MainWndDialogs::MakeCheckConfig(owner, std::move(scorer), local, drive);
    if (!slot)
        return 0;
    slot->CenterWindow();
    return slot->ShowModal();
}

HWND CCheckConfigWnd::Create(HWND owner) { return CreateWithShadow(owner, L"检测配置"); }

bool CCheckConfigWnd::IsOpen() const { return m_hWnd && IsWindow(m_hWnd) && IsWindowVisible(m_hWnd); }

int CCheckConfigWnd::ProgressFrame() { return g_progressFrame; }

void CCheckConfigWnd::OnLayoutBuilt()
{
    m_pm.SetRoundCorner(4, 4);
    BindClosePair(L"btnclose");
    SetTimer(m_hWnd, kProgressTimer, kProgressPeriodMs);
}

void CCheckConfigWnd::OnFinalMessage(HWND hWnd)
{
    KillTimer(hWnd, kProgressTimer);
    CFramedDialog::OnFinalMessage(hWnd);
}

LRESULT CCheckConfigWnd::HandleDialogMessage(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled)
{
    bHandled = false;
    if (uMsg == WM_TIMER && wParam == kProgressTimer) {
        if (CControlUI* progress = m_pm.FindControl(L"checkprogress")) {
            wchar_t image[128];
            std::swprintf(image, 128, L"file='res/progress.png' source='%d,0,%d,34'", 34 * g_progressFrame,
                          34 * g_progressFrame + 34);
            progress->SetBkImage(image);
        }
        g_progressFrame = g_progressFrame >= 11 ? 0 : g_progressFrame + 1;
        bHandled = true;
        return 0;
    }
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close(1);  // WM_CLOSE closes the shadow with it
        bHandled = true;
        return 0;
    }
    return 0;
}

void CCheckConfigWnd::Notify(TNotifyUI& msg)
{
    if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"btnclose")
        Close(1);
}

void CCheckConfigWnd::SetLine(const wchar_t* name, const std::wstring& text)
{
    if (CControlUI* label = m_pm.FindControl(name)) {
        label->SetText(text.c_str());
        label->SetToolTip(text.c_str());
    }
}

void CCheckConfigWnd::SetLocalConfig(const LocalPCInfo& local, const std::wstring& drive)
{
    m_local = local;
    SetLine(L"localcpuparam", local.cpu);
    SetLine(L"localvcardparam", local.gc);
    SetLine(L"localmemoryparam", CheckRules::SizeText(local.memory));
    // What was read on this machine, not the DirectX level that stands for it
    // in the comparison.
    SetLine(L"localdirectxparam", local.graphicsApi);
    SetLine(L"localsystemversionparam", local.os);
    SetLine(L"localhdparam", (drive.empty() ? std::wstring() : drive + L" ") + CheckRules::SizeText(local.diskFree));
}

void CCheckConfigWnd::SetRequirementText(const PCRequirementRecord& recommended, const PCRequirementRecord& standard)
{
    SetLine(L"stdcpuparam", standard.cpu);
    SetLine(L"reccpuparam", recommended.cpu);
    SetLine(L"stdvcardparam", standard.gc);
    SetLine(L"recvcardparam", recommended.gc);
    SetLine(L"stdmemoryparam", CheckRules::RequirementSizeText(standard.mem));
    SetLine(L"recmemoryparam", CheckRules::RequirementSizeText(recommended.mem));
    if (standard.directx[0])
        SetLine(L"stddirectxparam", CheckRules::DirectXName(standard.directx));
    if (recommended.directx[0])
        SetLine(L"recdirectxparam", CheckRules::DirectXName(recommended.directx));
    SetLine(L"stdsystemversionparam", CheckRules::OsListText(standard.os));
    SetLine(L"recsystemversionparam", CheckRules::OsListText(recommended.os));
    SetLine(L"stdhdparam", CheckRules::RequirementSizeText(standard.hd));
    SetLine(L"rechdparam", CheckRules::RequirementSizeText(recommended.hd));
}

void CCheckConfigWnd::ShowVerdict(const wchar_t* row, int verdict)
{
    // In the order of CheckRules::Verdict; -1 shows none.
    const wchar_t* kinds[] = {L"failed", L"std", L"rec", L"unknown", L"nocompare"};
    for (int i = 0; i < 5; ++i) {
        const std::wstring name = std::wstring(L"hor") + row + kinds[i] + L"result";
        if (CControlUI* box = m_pm.FindControl(name.c_str()))
            box->SetVisible(i == verdict);
    }
}

void CCheckConfigWnd::ShowCompResult(const PCRequirementRecord& recommended, const PCRequirementRecord& standard)
{
    TVR_LOG_DEBUG(kLog) << "CCheckConfigWnd::ShowCompResult | local = " << m_local.directx.c_str()
                        << ", stad=" << standard.directx << ", recom=" << recommended.directx;
    if (AsksNothing(recommended) && AsksNothing(standard)) {
        // Nothing to compare: no verdict is shown, and this is no failure; the
        // sizes of no requirement are not shown as "0GB" either.
        for (const wchar_t* row : kRows)
            ShowVerdict(row, -1);
        for (const wchar_t* line : {L"stdmemoryparam", L"recmemoryparam", L"stdhdparam", L"rechdparam"})
            SetLine(line, std::wstring());
        EndProgress(L"该游戏暂无配置要求，没有可比较的项目。");
        return;
    }
    int local[3] = {-1, -1, -1}, stad[3] = {-1, -1, -1}, recom[3] = {-1, -1, -1};
    if (m_scorer) {
        m_scorer(m_local, local[0], local[1], local[2]);
        m_scorer(AsRecord(standard), stad[0], stad[1], stad[2]);
        m_scorer(AsRecord(recommended), recom[0], recom[1], recom[2]);
    }
    // A machine value that was not read stays unknown even if the score list
    // happens to hold a blank name; the DirectX text without a level after
    // "DirectX" was not read either. One read but not scored cannot be compared.
    const std::wstring& dx = m_local.directx;
    const bool read[3] = {!Blank(m_local.gc), !Blank(dx.substr(std::min<size_t>(7, dx.size()))), !Blank(m_local.cpu)};
    // Scores in the scorer's order: graphics card, DirectX, processor.
    ShowVerdict(L"vcard", static_cast<int>(CheckRules::ScoreRow(read[0], local[0], stad[0], recom[0])));
    ShowVerdict(L"directx", static_cast<int>(CheckRules::ScoreRow(read[1], local[1], stad[1], recom[1])));
    ShowVerdict(L"cpu", static_cast<int>(CheckRules::ScoreRow(read[2], local[2], stad[2], recom[2])));
    ShowVerdict(L"memory", static_cast<int>(CheckRules::SizeRow(m_local.memory, standard.mem, recommended.mem)));
    ShowVerdict(L"systemversion", static_cast<int>(CheckRules::OsRow(m_local.os, standard.os, recommended.os)));
    ShowVerdict(L"hd", static_cast<int>(CheckRules::SizeRow(m_local.diskFree, standard.hd, recommended.hd)));
    EndProgress(L"以下结果仅供参考,实际情况可能会有所出入!");
}

void CCheckConfigWnd::ShowRequirements(const PCRequirementRecord& recommended, const PCRequirementRecord& standard)
{
    SetRequirementText(recommended, standard);
    ShowCompResult(recommended, standard);
}

void CCheckConfigWnd::ShowCheckFailed() { EndProgress(L"检测失败！请稍后重试。"); }

void CCheckConfigWnd::EndProgress(const wchar_t* text)
{
    if (m_hWnd)
        KillTimer(m_hWnd, kProgressTimer);
    if (CControlUI* progress = m_pm.FindControl(L"checkprogress")) {
        progress->SetFixedWidth(30);
        progress->SetFixedHeight(30);
        progress->SetBkImage(kDoneImage);
    }
    if (CControlUI* tip = m_pm.FindControl(L"checkingtexttip"))
        tip->SetText(text);
}
