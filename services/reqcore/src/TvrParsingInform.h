#pragma once
// The reply parsers of the request core: each reads one command's reply, decides
// success by the reply's status member, fills the records and posts the result
// through the reply poster. They run on the service API's engine thread, called by
// the reply router, and keep no state.
#include <cstdint>

class IRespObserver;
class TvrReqTaskWrap;

namespace tolvaren {
class ParsingObject;
}

// headers (the reply's header text) is not read.
typedef void (*TvrParserFunc)(const char* headers, tolvaren::ParsingObject* reply, TvrReqTaskWrap* wrap,
                              IRespObserver* poster);

class TvrParsingInform {
public:
    static void genericResultAsTestHttp(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsMyInfo(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsPingSession(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsStorePage(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsMyBoughtGames(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsNewBoughtGames(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsRecentlyPlayGames(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*,
                                                 IRespObserver*);
    static void genericResultAsMyRecommendGames(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*,
                                                IRespObserver*);
    static void genericResultAsReportMyGamePlayTime(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*,
                                                    IRespObserver*);
    static void genericResultAsCheckPurchaseGame(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*,
                                                 IRespObserver*);
    static void genericResultAsGetGamePCConfigList(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*,
                                                   IRespObserver*);
    static void genericResultAsGetgameConfig(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsCheckUpdate(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsGetClientUUID(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsRegisterClient(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsUploadPCConfigure(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*,
                                                 IRespObserver*);
    static void genericResultAsGetLoginSid(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*, IRespObserver*);
    static void genericResultAsRefreshVerifyCode(const char*, tolvaren::ParsingObject*, TvrReqTaskWrap*,
                                                 IRespObserver*);

    // 903 for a reply that arrived and reported failure: param1 the value 1, count 1.
    static void resultAsErrorInfo(tolvaren::ParsingObject* reply, TvrReqTaskWrap* wrap, IRespObserver* poster);
    // 903 when no usable reply arrived (or its records could not be made): param1
    // null, count 0.
    static void resultAsNoReply(TvrReqTaskWrap* wrap, IRespObserver* poster);
    // The network plug-in's own-user request ("get_myselfinfo"): 901/401 with the
    // user's record when the reply's "code" is 200, else 903/401; both carry a new
    // tag "get_myselfinfo".
    static void resultAsMyselfInfo(tolvaren::ParsingObject* reply, IRespObserver* poster);
};
