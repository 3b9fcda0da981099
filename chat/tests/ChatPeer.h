#pragma once
// The other end of a chat: a plain gloox client that logs in, sends one message
// and leaves. Runs on the calling thread.
#include <string>

// Sends body from from@localhost to to; true once the message was handed to the
// server. Trusts caFile for the server's certificate.
bool SendChatMessage(int port, const std::string& caFile, const std::string& from, const std::string& password,
                     const std::string& to, const std::string& body);
