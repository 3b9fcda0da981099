/*
 * Gives each request a process-wide serial from an atomic counter, never 0, and keeps a copy of
 * the caller's task.
 */
#include "TvrRequest.h"

#include <atomic>
#include <cstring>

namespace tolvaren {
namespace {

std::atomic<uint32_t> g_serial{0};

uint32_t NextSerial() {
    uint32_t serial = ++g_serial;
    while (serial == 0)  // after a wrap: 0 means "no id" to the engine
        serial = ++g_serial;
    return serial;
}

}  // namespace

TvrRequest::TvrRequest() : serial(NextSerial()) {}

void TvrRequest::renewSerial() { serial = NextSerial(); }

void TvrRequest::setTask(const UserTaskInfo* task) {
    if (task)
        userTask = *task;
    else
        userTask = UserTaskInfo{};
}

std::string TvrRequest::taskName() const {
    // strnlen stops at the end of the field, so a name that fills it with no terminator is still
    // read within bounds.
    return std::string(userTask.name, strnlen(userTask.name, sizeof(userTask.name)));
}

}  // namespace tolvaren
