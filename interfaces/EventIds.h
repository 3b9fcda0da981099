#pragma once
// Ids of the messages that plug-ins push to the queue "core_msgqueue" and that
// reach event handlers as events of the same id, with their sub-codes (param0).
// The application core's own events (0 to 2) are declared with IEvent.
#include <cstdint>

// Message ids; each is also the event id the message becomes.
enum EventHCode : uint32_t {
    E_EVENT_HCODE_EXITAPP = 100,   // the client exits; the queue is stopped right after it
    E_EVENT_HCODE_LOGIN = 101,     // param0: ePARAM0_LogCode
    E_EVENT_HCODE_LOGOUT = 102,
    E_EVENT_HCODE_PRE_EXIT = 103,  // the exit has begun
    E_EVENT_HCODE_SYSTEM = 104,    // param0: enSystemEventParam0
    E_EVENT_HCODE_IM = 126,        // param0: enIMEventParam0

    // From the request core; param0 is the command id (400 to 449).
    E_EVENT_HCODE_TVR_CMD_SUCCESS = 901,  // param1: the reply record or a new std::wstring
    E_EVENT_HCODE_TVR_CMD_LOGIN = 902,    // param1: a new std::wstring (session id or captcha address)
    E_EVENT_HCODE_TVR_CMD_ERROR = 903,    // param1: 1 when a reply reported failure, else null
};

// Sub-codes of E_EVENT_HCODE_LOGIN. With 206, param1 holds the low 16 bits of the
// failure's code word (subErrCode) and param2 the high 16 bits (errCode).
enum ePARAM0_LogCode : uint32_t {
    E_LOGEVENT_PARAM0_LOGIN_START = 204,
    E_LOGEVENT_PARAM0_LOGIN_SUCCEED = 205,
    E_LOGEVENT_PARAM0_LOGIN_FAILED = 206,
};

// Sub-codes of E_EVENT_HCODE_SYSTEM.
enum enSystemEventParam0 : uint32_t {
    E_SYSEVENT_PARAM0_NETLOST = 500,
};

// Sub-codes of E_EVENT_HCODE_IM.
enum enIMEventParam0 : uint32_t {
    E_IMEVENT_PARAM0_LOGOUT = 211,         // chat logged out at the user's request
    E_IMEVENT_PARAM0_LOGIN_SUCCEED = 212,  // chat logged in
    E_IMEVENT_PARAM0_LOGIN_FAILED = 213,   // the chat session ended for any other reason
    // A message pushed to the user: param1 the sender, param2 the body, each a new
    // std::wstring; the message has no release callback, so the one handler that
    // consumes it deletes both.
    E_IMEVENT_PARAM0_MESSAGE = 214,
};
