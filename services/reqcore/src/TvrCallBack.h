#pragma once
// The request core's reply router. Bound to the delegates of the process-wide
// service object, it sees every request of that object: it picks out the request
// core's own ("request_task" tasks carrying a TvrReqTaskWrap), hands each completed
// reply by command id to its parser, turns failures into message 903, deletes each
// request's wrapper when the service API releases the request, and counts requests
// per option id for a statistics line written when it is destroyed.
//
// Threads: the three handlers run on the service API's engine thread only, and only
// they touch the statistics; the parser table is filled in the constructor and only
// read afterwards. The destructor runs after the engine has stopped.
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>

#include "ITolvaren.h"
#include "TvrParsingInform.h"

class IRespObserver;

class TvrCallBack {
public:
    // poster is not owned and must outlive the router's bindings.
    explicit TvrCallBack(IRespObserver* poster);
    // Writes the statistics to the log (level 7).
    virtual ~TvrCallBack();
    TvrCallBack(const TvrCallBack&) = delete;
    TvrCallBack& operator=(const TvrCallBack&) = delete;

    // Bound to ITolvaren::OnComplete.
    void onDelegateComplated(unsigned int optionId, const char* responseHeaders, tolvaren::ParsingObject* reply,
                             const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails* details);
    // Bound to ITolvaren::OnError; code is the service API's (0, 1 transport, 2 HTTP
    // status, -1 other).
    void onDelegateErrored(unsigned int optionId, int code, int subCode, tolvaren::ParsingObject* reply,
                           const tolvaren::UserTaskInfo* task, const httpengine::RequestDetails* details);
    // Bound to ITolvaren::OnDelegateWillRelease: deletes the request's wrapper.
    void onTaskWillRelease(unsigned int optionId, const tolvaren::UserTaskInfo* task);

    // The statistics text as it is logged (for the log line and for tests).
    std::string StatisticText() const;

private:
    struct RequestStatistic {
        int32_t failures = 0;
        int32_t successes = 0;
        int32_t totalMs = 0;
    };

    void Count(unsigned int optionId, bool success, const httpengine::RequestDetails* details);

    IRespObserver* m_poster;
    boost::shared_ptr<tolvaren::ITolvaren> m_service;
    std::map<int32_t, TvrParserFunc> m_parsers;
    std::map<uint32_t, RequestStatistic> m_statistics;
    uint64_t m_startMs;
};
