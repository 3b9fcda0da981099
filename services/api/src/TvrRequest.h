#pragma once
// One request of the service API: what to send, whom to tell, and the reply as
// it arrives. Held through boost::shared_ptr by the manager's tables and by the
// engine handlers while they work on it.
//
// Threads: built on the caller's thread; after it is queued, responseBody,
// responseHeaders and oversized are written on the engine's driver thread only,
// and read by the reply thread once the transfer has ended.
#include "ITolvaren.h"

#include <cstdint>
#include <map>
#include <string>

namespace tolvaren {

struct TvrRequest {
    // Takes the next serial of the process (1, 2, ...; 0 is skipped).
    TvrRequest();

    // Copies the caller's task (all zeros when task is null).
    void setTask(const UserTaskInfo* task);
    // The task name, bounded by its field.
    std::string taskName() const;

    uint32_t optionId = 0;
    uint32_t serial = 0;  // the engine's request id
    UserTaskInfo userTask{};
    httpengine::HttpMethod method = httpengine::HM_GET;
    std::string url;
    std::string body;
    std::string responseBody;
    std::string responseHeaders;
    std::map<std::string, std::string> headers;  // sent in ascending name order
    int freshConnection = 0;  // 1: a new connection and no cached name lookup
    bool oversized = false;   // the reply outgrew its cap; its body was dropped

    // A fresh serial for a request whose serial is taken by a live one (after
    // the counter wrapped).
    void renewSerial();
};

}  // namespace tolvaren
