#pragma once
// The record of a failed login step. It travels as the user data of the login
// machine's failure events (the event owns it) until a handler takes it over;
// only the low 16 bits of each code leave the plug-in.
#include <string>

namespace network {

// errCode values the controller relies on.
enum LoginErrCode : int {
    LOGIN_ERR_SERVER = 3,  // the account service answered with an error object; no retry
};
// The controller's own sub-code for a login step that ran out of time (errCode 0).
enum LoginSubErrCode : int {
    LOGIN_SUBERR_TIMEOUT = 1115,
};

struct LoginError {
    int errCode = 0;
    int subErrCode = 0;
    std::string message;

    // The code word handed to the login-failed notification: errCode in the high
    // 16 bits, subErrCode in the low 16 bits.
    unsigned codeWord() const {
        return (static_cast<unsigned>(errCode) & 0xFFFFu) << 16 | (static_cast<unsigned>(subErrCode) & 0xFFFFu);
    }
};

}  // namespace network
