#pragma once
// The development platform's own chat account: it logs in to the chat server
// (TLS required, the certificate checked against the given CA), sends one
// message and leaves. Runs on the calling thread.
#include <string>

namespace devplatform {

struct ChatAccount {
    std::string host;      // the chat server's address, also the accounts' domain ("localhost")
    int port = 5222;
    std::string name;      // the sender's account name on that domain
    std::string password;
    std::string caFile;    // the CA that signed the server's certificate
};

// Sends body to "<to>@<host>". True once the server took the message; false
// with the reason in error when the login or the stream failed.
bool SendChatMessage(const ChatAccount& from, const std::string& to, const std::string& body, std::string& error);

}  // namespace devplatform
