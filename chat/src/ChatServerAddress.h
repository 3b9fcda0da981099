#pragma once
// The chat server's address as the deployment gives it: "host" or "host:port".
// Thread safety: pure functions.
#include <string>

namespace ChatServerAddress {

// Splits "host[:port]"; port -1 when none is given (or it is not a valid port).
void Split(const std::string& server, std::string& host, int& port);
// True for a host that names this machine's loopback interface ("localhost",
// 127.0.0.0/8, "::1"), the only place a chat stream without TLS is allowed.
bool IsLoopback(const std::string& host);

}  // namespace ChatServerAddress
