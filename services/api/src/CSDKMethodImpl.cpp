/*
 * Turns each catalogue call into a TvrRequest and hands it to the manager's queue. A call first
 * checks its required arguments. When one is null or empty, it returns that argument's code and
 * queues nothing. Otherwise it takes one of two paths: queueFixed for addresses composed here
 * (token, push, pull, account and update addresses), or queueRoute, which looks the route id up in
 * RouteTable and builds the address from a host setting and the route's path. Both paths end in
 * queue, whose result becomes the call's result, and both turn an allocation failure into
 * SR_FAILED.
 */
#include "CSDKMethodImpl.h"

#include "CSDKManager.h"
#include "HostSettings.h"
#include "JsonBodies.h"

#include "util/Log.h"
#include "util/Security.h"
#include "util/StringEncoding.h"
#include "util/System.h"

#include <boost/make_shared.hpp>

#include <map>
#include <new>

namespace tolvaren {
namespace {

// Log category for the JSON-body log line written by queueRoute.
constexpr const char* kCategory = "TvrSDKAPI";

// One routing entry: the path appended to the host's base address, and the host setting that
// supplies that base.
struct Route {
    const char* path;
    HostEntry host;
};

// The platform's routes by route id (a routed request's option id).
const std::map<uint32_t, Route>& RouteTable() {
    // Built once on first call as a function-local static. Each key is both the lookup key and the
    // optionId stored in the request. Ids absent here, such as 44 and 45, make composeRouteUrl
    // return an empty pointer.
    static const std::map<uint32_t, Route> routes = {
        {8, {"/test", HOST_STORE}},
        {9, {"/", HOST_STORE}},
        {10, {"/game/list/status/recommend", HOST_STORE}},
        {11, {"/provider", HOST_STORE}},
        {12, {"/index/list/flag/trial", HOST_STORE}},
        {13, {"/game/list/sort/view", HOST_STORE}},
        {14, {"/index/news", HOST_STORE}},
        {15, {"/game/list/category", HOST_STORE}},
        {16, {"/cart/show", HOST_STORE}},
        {17, {"/index/search", HOST_STORE}},
        {18, {"/api/category", HOST_STORE}},
        {19, {"/api/version", HOST_STORE}},
        {20, {"/fileaction", HOST_STORE}},
        {21, {"/user/my.do", HOST_REGISTRATION}},
        {22, {"/user/game/active.do", HOST_REGISTRATION}},
        {23, {"/user/login.do", HOST_REGISTRATION}},
        {24, {"/user/register.do", HOST_REGISTRATION}},
        {25, {"/user/logout.do", HOST_REGISTRATION}},
        {26, {"/user/order/list.do", HOST_REGISTRATION}},
        {27, {"/user/game/cd_key_list.do", HOST_REGISTRATION}},
        {28, {"/user/order/log_list.do", HOST_REGISTRATION}},
        {29, {"/user/setting.do", HOST_REGISTRATION}},
        {30, {"/user/avatar.do", HOST_REGISTRATION}},
        {31, {"/user/order/coupon.do", HOST_REGISTRATION}},
        {32, {"/user/message.do", HOST_REGISTRATION}},
        {33, {"/download/list.do", HOST_REGISTRATION}},
        {34, {"/api/pull.do", HOST_REGISTRATION}},
        {35, {"/api/push.do", HOST_REGISTRATION}},
        {36, {"/user/activation/check.do", HOST_REGISTRATION}},
        {37, {"/user/activation/change.do", HOST_REGISTRATION}},
        {38, {"/cms/mygame/myGameList", HOST_INTERFACE}},
        {39, {"/cms/mygame/myGameDetail", HOST_INTERFACE}},
        {40, {"/cms/mygame/myGameHisList", HOST_INTERFACE}},
        {41, {"/cms/mygame/recommendList", HOST_INTERFACE}},
        {42, {"/cms/mygame/gameTime", HOST_INTERFACE}},
        {43, {"/cms/mygame/myGameDetail", HOST_INTERFACE}},
        {46, {"/api/pcconfig", HOST_STORE}},
        {47, {"/cms/mygame/gameConfig", HOST_INTERFACE}},
    };
    return routes;
}

// True for null and for the empty string, so both count as a missing argument.
bool Missing(const char* text) { return !text || !*text; }

// Null becomes the empty string, so the result can be concatenated or encoded without a further
// check.
std::string Text(const char* text) { return text ? text : ""; }

// Values from the user (names, codes) and the session id go into query values
// only percent-encoded: a "#", "&" or "=" in them must neither cut the address
// nor add a parameter (nor hide the rest of the address from the log mask).
std::string PercentEncode(const std::string& text) { return Util::StringEncoding::percentEncode(text); }

// Push requests are POSTs whose body is a JsonBodies push record ("json=" followed by the record).
std::string PushAddress() { return HostSettings::base(HOST_REGISTRATION, "http") + "/api/push.do"; }

// Pull requests are GETs whose command and sid travel in the query string.
std::string PullAddress() { return HostSettings::base(HOST_REGISTRATION, "http") + "/api/pull.do"; }

// Builds the token address on the account host with scheme https, which HostSettings::base never
// lowers to http. The user name goes out as <encoded user>@<encoded portal domain>. The password
// goes out only as its MD5 digest, appended without percent-encoding.
std::string TokenAddress(const char* user, const char* password) {
    return HostSettings::base(HOST_ACCOUNT, "https") + "/sso/gettoken?v=2&username=" + PercentEncode(Text(user)) +
           "@" + PercentEncode(HostSettings::value(HOST_PORTAL_DOMAIN)) +
           "&password=" + Util::USecurityTools::md5(Text(password));
}

}  // namespace

// Final step of every path. A missing manager, or an empty request such as composeRouteUrl returns
// for an unknown route, gives SR_FAILED; otherwise the manager's enqueue result is returned
// unchanged.
int CSDKMethodImpl::queue(const boost::shared_ptr<TvrRequest>& request) {
    if (!m_manager || !request)
        return SR_FAILED;
    return m_manager->enqueueRequest(request);
}

int CSDKMethodImpl::queueFixed(uint32_t optionId, httpengine::HttpMethod method, const std::string& url,
                               const std::string& body, const UserTaskInfo* task) {
    try {
        auto request = boost::make_shared<TvrRequest>();
        request->optionId = optionId;
        request->method = method;
        request->url = url;
        // A GET never carries a body, whatever the caller passed.
        request->body = method == httpengine::HM_GET ? std::string() : body;
        // Fixed-address requests ask for a new connection; composeRouteUrl does not set this flag
        // for routed requests.
        request->freshConnection = 1;
        request->setTask(task);
        return queue(request);
    } catch (const std::bad_alloc&) {
        return SR_FAILED;
    }
}

boost::shared_ptr<TvrRequest> CSDKMethodImpl::composeRouteUrl(uint32_t routeId, httpengine::HttpMethod method,
                                                             bool jsonRoute, const std::string& body,
                                                             const UserTaskInfo* task) {
    const auto& routes = RouteTable();
    const auto route = routes.find(routeId);
    if (route == routes.end())
        return boost::shared_ptr<TvrRequest>();
    auto request = boost::make_shared<TvrRequest>();
    request->optionId = routeId;
    request->method = method;
    request->url = HostSettings::base(route->second.host, "http") + route->second.path + (jsonRoute ? ".json" : "");
    if (method != httpengine::HM_GET)
        request->body = body;
    request->setTask(task);
    // Both headers are set on every routed request; fixed-address requests get neither.
    request->headers["Authorization"] = "";
    request->headers["User-Agent"] = "Mozilla/5.0";
    return request;
}

int CSDKMethodImpl::queueRoute(const char* caller, uint32_t routeId, httpengine::HttpMethod method, bool jsonRoute,
                               const std::string& body, const UserTaskInfo* task) {
    try {
        // For an unknown route this pointer is empty and queue turns it into SR_FAILED; the log
        // line below is still written first.
        const boost::shared_ptr<TvrRequest> request = composeRouteUrl(routeId, method, jsonRoute, body, task);
        if (jsonRoute)
            // The body carries the session id: only its size is logged.
            TVR_LOG_DEBUG(kCategory) << "tolvaren::CSDKMethodImpl::" << caller << " | json body of " << body.size()
                                     << " bytes";
        return queue(request);
    } catch (const std::bad_alloc&) {
        return SR_FAILED;
    }
}

int CSDKMethodImpl::OnLoginOauth(const char* user, const char* password, const UserTaskInfo* task) {
    // The checks run in order, so a call missing both user and password returns 6.
    if (Missing(user))
        return 6;
    if (Missing(password))
        return 10;
    // A GET, so the empty body is dropped in any case; the user name and password digest travel in
    // the query.
    return queueFixed(TVROPT_LOGIN_GET_TOKEN, httpengine::HM_GET, TokenAddress(user, password), "", task);
}

int CSDKMethodImpl::OnLoginOauthWithVerifyCode(const char* user, const char* password, const char* code,
                                               const char* sid, const UserTaskInfo* task) {
    if (Missing(user))
        return 6;
    if (Missing(password))
        return 10;
    // Same token address, with the session id and the typed code appended, both percent-encoded; a
    // null sid or code becomes an empty value.
    return queueFixed(TVROPT_LOGIN_GET_TOKEN, httpengine::HM_GET,
                      TokenAddress(user, password) + "&sid=" + PercentEncode(Text(sid)) +
                          "&validcode=" + PercentEncode(Text(code)),
                      "", task);
}

int CSDKMethodImpl::OnVerifyToken(const char* tkinf, const char* tkrsig, const char* tkmsig, const char* key,
                                  const UserTaskInfo* task) {
    // Only the three token parts are required; a null key is written as an empty string by
    // pushRecord.
    if (Missing(tkinf))
        return 2;
    if (Missing(tkrsig))
        return 3;
    if (Missing(tkmsig))
        return 4;
    // Sends a push record with cmd "login" whose data members are the three token parts and key.
    return queueFixed(TVROPT_LOGIN_VERIFY_TOKEN, httpengine::HM_POST, PushAddress(),
                      JsonBodies::pushRecord("login", {{"tkinf58217", tkinf},
                                                       {"tkrsig58217", tkrsig},
                                                       {"tkmsig58217", tkmsig},
                                                       {"key", key}}),
                      task);
}

int CSDKMethodImpl::OnReserved3(const UserTaskInfo*) { return SR_QUEUED; }

int CSDKMethodImpl::OnGetUserInfomation(const char* sid, const UserTaskInfo* task) {
    if (Missing(sid))
        return 5;
    // A GET on the pull address with cmd=get_my_info; the sid is the only caller value in the
    // query.
    return queueFixed(TVROPT_GET_MYSELF_INFO, httpengine::HM_GET,
                      PullAddress() + "?cmd=get_my_info&sid=" + PercentEncode(sid), "", task);
}

int CSDKMethodImpl::OnTestHttp(const char* uid, intptr_t, const UserTaskInfo* task) {
    if (Missing(uid))
        return 1;
    try {
        // The routed test request is composed, then the login check is sent in its place.
        const boost::shared_ptr<TvrRequest> test =
            composeRouteUrl(TVROPT_TEST_HTTP, httpengine::HM_GET, false, "", task);
        if (test)
            test->url += "?uid=" + PercentEncode(uid);
    } catch (const std::bad_alloc&) {
        return SR_FAILED;
    }
    // Seconds since the epoch as decimal text; the same text goes into _time and into the checksum
    // input.
    const std::string time = std::to_string(Util::TimeUtil::getEpochMs() / 1000);
    // The checksum is the MD5 of the raw uid followed by that time text, while the username
    // parameter carries the percent-encoded uid. For uid "u1" at time "1000" the digest input is
    // "u11000". The password parameter is always empty.
    const std::string url = HostSettings::base(HOST_ACCOUNT, "http") + "/port/login_check.php?_flag=test&_time=" +
                            time + "&_checksum=" + Util::USecurityTools::md5(std::string(uid) + time) +
                            "&username=" + PercentEncode(uid) + "&password=";
    // Goes out under TVROPT_TEST_HTTP, the same option id as the composed route request above, as
    // a fixed request with a fresh connection.
    return queueFixed(TVROPT_TEST_HTTP, httpengine::HM_GET, url, "", task);
}

int CSDKMethodImpl::OnOpenStorePage(const UserTaskInfo* task) {
    // A routed GET with no body and no .json suffix; its address is the route's host base plus
    // path.
    return queueRoute("OnOpenStorePage", TVROPT_OPEN_STORE_PAGE, httpengine::HM_GET, false, "", task);
}

int CSDKMethodImpl::OnPingSession(const char* sid, const UserTaskInfo* task) {
    if (Missing(sid))
        return 5;
    // Same pull address as the user-information call, with cmd=ping instead.
    return queueFixed(TVROPT_PING_SESSION, httpengine::HM_GET, PullAddress() + "?cmd=ping&sid=" + PercentEncode(sid),
                      "", task);
}

int CSDKMethodImpl::OnGetMyBougthGames(const char* userId, int page, int size, const UserTaskInfo* task) {
    if (Missing(userId))
        return 1;
    // userId is placed unquoted after "userID":, so its text appears in the JSON as written. For
    // example, page 1, size 20 and userId "42" give {"input":{"page":1,"size":20,"userID":42}}.
    const std::string body = "{\"input\":{\"page\":" + std::to_string(page) + ",\"size\":" + std::to_string(size) +
                             ",\"userID\":" + userId + "}}";
    return queueRoute("OnGetMyBougthGames", TVROPT_MY_BOUGHT_GAMES, httpengine::HM_POST, true, body, task);
}

int CSDKMethodImpl::OnGetNewBougthGames(const char* userId, std::vector<int32_t> gameIds, const UserTaskInfo* task) {
    // An empty game list is rejected with the same code as a missing user id.
    if (Missing(userId) || gameIds.empty())
        return 1;
    // The list value is the styled multi-line text from JsonBodies::gameList, embedded as the
    // value of gameList.
    const std::string body =
        "{\"input\":{\"userID\":" + std::string(userId) + ",\"gameList\":" + JsonBodies::gameList(gameIds) + "}}";
    return queueRoute("OnGetNewBougthGames", TVROPT_NEW_BOUGHT_GAMES, httpengine::HM_POST, true, body, task);
}

int CSDKMethodImpl::OnCheckPurchaseGameByGameId(const char* userId, int64_t gameId, const UserTaskInfo* task) {
    // A game id of zero counts as missing.
    if (Missing(userId) || gameId == 0)
        return 1;
    const std::string body =
        "{\"input\":{\"gameID\":" + std::to_string(gameId) + ",\"userID\":" + std::string(userId) + "}}";
    return queueRoute("OnCheckPurchaseGameByGameId", TVROPT_CHECK_PURCHASE_GAME, httpengine::HM_POST, true, body,
                      task);
}

int CSDKMethodImpl::OnGetRecentlyPlayGames(const char* userId, int page, int size, int searchDays,
                                           const UserTaskInfo* task) {
    if (Missing(userId))
        return 1;
    // searchDays, page and size go into the body as given; no range is checked here.
    const std::string body = "{\"input\":{\"page\":" + std::to_string(page) + ",\"size\":" + std::to_string(size) +
                             ",\"userID\":" + userId + ",\"searchDays\":" + std::to_string(searchDays) + "}}";
    return queueRoute("OnGetRecentlyPlayGames", TVROPT_RECENTLY_PLAY_GAMES, httpengine::HM_POST, true, body, task);
}

int CSDKMethodImpl::OnGetMyRecommendGames(int page, int size, const UserTaskInfo* task) {
    // No argument is required: the body holds only the paging values and no user id.
    const std::string body =
        "{\"input\":{\"page\":" + std::to_string(page) + ",\"size\":" + std::to_string(size) + "}}";
    return queueRoute("OnGetMyRecommendGames", TVROPT_MY_RECOMMEND_GAMES, httpengine::HM_POST, true, body, task);
}

int CSDKMethodImpl::OnUploadPCConfigure(const char* sid, const PCConfigureInfo& info, const UserTaskInfo* task) {
    // No argument is checked, and a null sid becomes "" in the record. The info strings' c_str
    // pointers stay valid because info outlives the call.
    return queueFixed(TVROPT_UPLOAD_PC_CONFIGURE, httpengine::HM_POST, PushAddress(),
                      JsonBodies::pushRecord("device_info", {{"sid", sid},
                                                             {"sn", info.sn.c_str()},
                                                             {"os", info.os.c_str()},
                                                             {"cpu", info.cpu.c_str()},
                                                             {"graphic", info.graphic.c_str()},
                                                             {"directx", info.directx.c_str()},
                                                             {"memory", info.memory.c_str()}}),
                      task);
}

int CSDKMethodImpl::OnReportMyGamePlayTime(const char* userId, int64_t gameId, int64_t gameTime, int64_t gameTimeSum,
                                           const UserTaskInfo* task) {
    // The user id passes through Text, so a null id is inserted as empty text and not rejected.
    const std::string body = "{\"input\":{\"userID\":" + Text(userId) + ",\"gameID\":" + std::to_string(gameId) +
                             ",\"gameTime\":" + std::to_string(gameTime) +
                             ",\"gameTimeSum\":" + std::to_string(gameTimeSum) + "}}";
    return queueRoute("OnReportMyGamePlayTime", TVROPT_REPORT_GAME_PLAY_TIME, httpengine::HM_POST, true, body, task);
}

int CSDKMethodImpl::OnGetPCConfigList(const UserTaskInfo* task) {
    // A routed GET with no body; this route takes no .json suffix.
    return queueRoute("OnGetPCConfigList", TVROPT_GET_PC_CONFIG_LIST, httpengine::HM_GET, false, "", task);
}

int CSDKMethodImpl::OnGetGameConfig(int64_t gameId, const UserTaskInfo* task) {
    // Only gameID is sent; zero is not rejected here, unlike in the purchase check.
    const std::string body = "{\"input\":{\"gameID\":" + std::to_string(gameId) + "}}";
    return queueRoute("OnGetGameConfig", TVROPT_GET_GAME_CONFIG, httpengine::HM_POST, true, body, task);
}

int CSDKMethodImpl::OnActionReport(const char* name, const char* type, const char* param1, const char* param2,
                                   const char* param3, const char* sid, const UserTaskInfo* task) {
    if (Missing(name))
        return 1;
    // Only name is required; type, sid and the three params may be null and are then written as
    // empty strings. The reason member is always the fixed text "100".
    return queueFixed(TVROPT_ACTION_REPORT, httpengine::HM_POST, PushAddress(),
                      JsonBodies::pushRecord("platform_log", {{"name", name},
                                                              {"type", type},
                                                              {"sid", sid},
                                                              {"reason", "100"},
                                                              {"param1", param1},
                                                              {"param2", param2},
                                                              {"param3", param3}}),
                      task);
}

int CSDKMethodImpl::OnCheckUpdate(intptr_t, const char* url, const UserTaskInfo* task) {
    // The address is taken whole from the caller, unlike every other request here. A null url
    // becomes an empty address, and the first argument is ignored.
    return queueFixed(TVROPT_CHECK_UPDATE, httpengine::HM_GET, Text(url), "", task);
}

int CSDKMethodImpl::OnGetClientUUID(const char* sid, const char* sn, const UserTaskInfo* task) {
    // The serial number is required; a null sid becomes "" in the push record.
    if (Missing(sn))
        return 1;
    // Both device calls send cmd "check_device"; registration differs only by the added public_key
    // member.
    return queueFixed(TVROPT_GET_CLIENT_UUID, httpengine::HM_POST, PushAddress(),
                      JsonBodies::pushRecord("check_device", {{"sid", sid}, {"sn", sn}}), task);
}

int CSDKMethodImpl::OnRegisterClientWithPublicKey(const char* sid, const char* sn, const char* publicKey,
                                                  const UserTaskInfo* task) {
    // A missing serial number and a missing key both give 1, so the code does not tell which one
    // was missing.
    if (Missing(sn) || Missing(publicKey))
        return 1;
    return queueFixed(TVROPT_REGISTER_CLIENT, httpengine::HM_POST, PushAddress(),
                      JsonBodies::pushRecord("check_device", {{"sid", sid}, {"sn", sn}, {"public_key", publicKey}}),
                      task);
}

int CSDKMethodImpl::OnGetLoginSid(const UserTaskInfo* task) {
    // Needs no argument: a GET for a new session id on the account host over https.
    return queueFixed(TVROPT_GET_LOGIN_SID, httpengine::HM_GET,
                      HostSettings::base(HOST_ACCOUNT, "https") + "/getsessionid", "", task);
}

int CSDKMethodImpl::OnRefreshVerifyCode(const char* sid, const UserTaskInfo* task) {
    // Only a null sid is rejected and logged; an empty sid passes the check and is sent as an
    // empty value.
    if (!sid) {
        TVR_LOG_ERR(kCategory) << "tolvaren::CSDKMethodImpl::OnRefreshVerifyCode" << " | sid is null.";
        return 5;
    }
    // refresh=1 follows the encoded sid in the captcha query.
    return queueFixed(TVROPT_REFRESH_VERIFY_CODE, httpengine::HM_GET,
                      HostSettings::base(HOST_ACCOUNT, "https") + "/captcha?sid=" + PercentEncode(sid) + "&refresh=1",
                      "", task);
}

}  // namespace tolvaren
