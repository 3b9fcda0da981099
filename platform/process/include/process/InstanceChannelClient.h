#pragma once
// The second instance's end of the single-instance channel (see
// InstanceChannelServer.h): hands the command line to the running client of the
// same user and waits for its answer.
#include <string>

namespace Platform {

class InstanceChannelClient {
public:
    enum class Result {
        Delivered,   // the running client took the command line (its main window was there)
        NotTaken,    // the running client answered but has no main window
        NoInstance,  // nobody serves the channel (or it is not this user's)
        TimedOut,    // no answer within the wait
        Failed,      // the channel broke off
    };

    // Sends commandLine (UTF-8) and waits at most timeoutMs for the answer.
    static Result Send(const std::string& name, const std::string& commandLine, int timeoutMs);
};

}  // namespace Platform
