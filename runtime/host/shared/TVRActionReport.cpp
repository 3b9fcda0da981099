/*
 * Turns an action id into a usage report and sends it through the request core. The id is looked
 * up in the kActions table, which supplies the log type, the action and the default values.
 * BuildRequest copies that row and lets the caller's values override it. It then adds a
 * fingerprint of the device and the signed-in user's id. The CTVRReportHelper constructor does the
 * whole job: it finds the request core through the app core's QueryInterface, builds the request,
 * and sends it with a fixed tag without waiting for a result.
 */
#include "host/TVRActionReport.h"

#include "INetwork.h"
#include "ITvrReqCore.h"
#include "util/Log.h"
#include "util/Security.h"
#include "util/StringEncoding.h"
#include "util/System.h"

#include <cstring>

namespace {

// FindEntry scans the rows in order and stops at id -1, so that row is never matched and every new
// row must go above it. With a repeated id, only the first row is ever used.
const ActionReportEntry kActions[] = {
    {ACT_REG_YES, "user_log", "reg", "YES", "TVRNET", ""},
    {ACT_REG_RET_LOGIN, "user_log", "reg", "ret_login", "", ""},
    {ACT_REG_CLOSE, "user_log", "reg", "close", "", ""},
    {ACT_REG_INLOGIN, "user_log", "reg", "inlogin", "", ""},
    {ACT_SPCESET_SAVE, "user_log", "spceset", "save", "", ""},
    {ACT_SPCESET_SKIP, "user_log", "spceset", "skip", "", ""},
    {ACT_SPCESET_CLOSE, "user_log", "spceset", "close", "", ""},
    {ACT_LOGIN_CLIENT, "user_log", "login", "client", "", ""},
    {ACT_LOGIN_ONLOGIN, "user_log", "login", "onLogin", "", ""},
    {ACT_LOGIN_SUCCESS, "user_log", "login", "success", "", ""},
    {ACT_CLIENT_INS, "client_log", "ins", "", "", ""},
    {ACT_CLIENT_STP, "client_log", "stp", "", "", ""},
    {ACT_CLIENT_UPG, "client_log", "upg", "", "", ""},
    {ACT_MYGAME_YES, "client_log", "mygame", "YES", "", ""},
    {ACT_MYGAME_ADDLOCALGAME, "client_log", "mygame", "addlocalgame", "", ""},
    {ACT_MYGAME_BUY, "client_log", "mygame", "buy", "", ""},
    {ACT_MYGAME_NPLAY, "client_log", "mygame", "nplay", "", ""},
    {ACT_MYGAME_LOCAL, "client_log", "mygame", "local", "", ""},
    {ACT_MYGAME_DOWNLOAD, "client_log", "mygame", "download", "", ""},
    {ACT_MYGAME_START, "client_log", "mygame", "start", "", ""},
    {ACT_MYGAME_INSTALL, "client_log", "mygame", "install", "", ""},
    {ACT_MYGAME_ADDLOCALNUM, "client_log", "mygame", "addlocalnum", "", ""},
    {ACT_MYGAME_RELOAD, "client_log", "mygame", "reload", "", ""},
    {ACT_CHECKCONFIG_CLICKNUM, "client_log", "checkconfig", "clicknum", "", ""},
    {ACT_PERCENTER_MYORDER, "client_log", "percenter", "myorder", "", ""},
    {ACT_PERCENTER_CDKEY, "client_log", "percenter", "cdkey", "", ""},
    {ACT_PERCENTER_COUPON, "client_log", "percenter", "coupon", "", ""},
    {ACT_PERCENTER_PAYMENT, "client_log", "percenter", "payment", "", ""},
    {ACT_NEWS_CLICK, "client_log", "news", "click", "", ""},
    {ACT_NEWS_EXPOSALL, "client_log", "news", "exposall", "", ""},
    {ACT_SYSSET_CHPATH, "user_log", "sysset", "chpath", "", ""},
    {ACT_SYSSET_CALOGIN, "user_log", "sysset", "calogin", "", ""},
    {ACT_SYSSET_CSTART, "user_log", "sysset", "cstart", "", ""},
    {ACT_SYSSET_CALOAD, "user_log", "sysset", "caload", "", ""},
    {ACT_SYSSET_CFINISH, "user_log", "sysset", "cfinish", "", ""},
    {ACT_DOWNLOAD_DND, "download_log", "dnd", "", "", ""},
    {ACT_DOWNLOAD_DON, "download_log", "don", "", "", ""},
    {-1, "tolvaren_main_action", "endflag", "", "", ""},
};

// The module's own log category: the host logs as "TVR".
#ifndef TVR_ACTION_REPORT_LOG
#define TVR_ACTION_REPORT_LOG "TVR"
#endif

// The network service's type information lives in its own library, which the
// modules sharing this source do not all link; the sanitizer build's
// dynamic-type check would need it.
__attribute__((no_sanitize("vptr"))) std::string SignedInUser(IAPP_interface::INetwork* network) {
    // A null id, as before login, becomes an empty string, because a std::string must not be built
    // from a null pointer.
    const char* id = network->GetUserid();
    return id ? std::string(id) : std::string();
}

// Returns -1 when the request core has no method table, and ActionReport's result otherwise; the
// constructor ignores it.
__attribute__((no_sanitize("vptr"))) int SendActionReport(ITvrReqCore* reqCore, const ActionReportRequest& request,
                                                          const RequestUserData* tag) {
    ITvrReqMethod* methods = reqCore->GetReqMethod();
    if (!methods)
        return -1;
    return methods->ActionReport(request.logType.c_str(), request.action.c_str(), request.value1.c_str(),
                                 request.value2.c_str(), request.deviceFingerprint.c_str(), request.userId.c_str(),
                                 tag);
}

}  // namespace

// A linear scan that returns null for an unknown id, including -1 itself, which the callers treat
// as nothing to report.
const ActionReportEntry* CTVRReportHelper::FindEntry(int actionId) {
    for (const ActionReportEntry* e = kActions; e->id != -1; ++e)
        if (e->id == actionId)
            return e;
    return nullptr;
}

bool CTVRReportHelper::BuildRequest(int actionId, IAPP_interface::IAppCore* core, const char* value1,
                                    const char* value2, ActionReportRequest& out) {
    const ActionReportEntry* entry = FindEntry(actionId);
    if (!entry)
        return false;
    // Resetting out first keeps fields from an earlier use, above all userId, from carrying over
    // when this call leaves them unset.
    out = ActionReportRequest();
    out.logType = entry->logType;
    out.action = entry->action;
    out.value1 = entry->value1;
    out.value2 = entry->value2;
    // For ACT_CLIENT_STP, the table's value1 is replaced by the client's version string when it
    // can be read. A caller's value1, applied below, still wins over both.
    if (actionId == ACT_CLIENT_STP) {
        Util::UtilVersion version;
        if (version.Read())
            out.value1 = Util::StringEncoding::toUtf8(version.GetVersionString());
    }
    // A null argument keeps the table's default, while an empty string replaces it with an empty
    // value.
    if (value1)
        out.value1 = value1;
    if (value2)
        out.value2 = value2;
    // The fingerprint is the MD5 of the device information and is computed again for every
    // request.
    out.deviceFingerprint = Util::USecurityTools::md5(Util::DiskId::getDeviceInfo());
    // The signed-in user's id; empty before login and without the network service.
    void* network = nullptr;
    // The user id is filled in only when the lookup returns 0 and also yields a non-null pointer.
    if (core && core->QueryInterface(L"core_network", &network) == 0 && network)
        out.userId = SignedInUser(static_cast<IAPP_interface::INetwork*>(network));
    // Returns true even without a user id: only an unknown action makes BuildRequest fail.
    return true;
}

CTVRReportHelper::CTVRReportHelper(int actionId, IAPP_interface::IAppCore* core, const char* value1,
                                   const char* value2) {
    // Without a core, or for an unknown action, the object does nothing and nothing is logged.
    if (!core || !FindEntry(actionId))
        return;
    void* reqCore = nullptr;
    if (core->QueryInterface(L"tvr_reqcore", &reqCore) != 0 || !reqCore) {
        TVR_LOG_ERR(TVR_ACTION_REPORT_LOG) << "CTVRReportHelper::CTVRReportHelper | pTvrReqCore is null.";
        return;
    }
    ActionReportRequest request;
    if (!BuildRequest(actionId, core, value1, value2, request))
        return;
    // No release function: the request core's copy holds nothing to free.
    RequestUserData tag;
    // Zeroing the tag first and copying at most size-1 characters keeps tag.tag zero-terminated
    // whatever the literal's length.
    std::memset(&tag, 0, sizeof tag);
    std::strncpy(tag.tag, "log_report_action", sizeof tag.tag - 1);
    // Fire and forget: command 447 has no result message.
    SendActionReport(static_cast<ITvrReqCore*>(reqCore), request, &tag);
}
