/*
 * Sends one chat message per call over a fresh connection on the calling thread. SendChatMessage
 * builds the sender and recipient addresses from the account's host and configures a gloox client.
 * That client requires TLS through OpenSslTls and uses PLAIN login. It then pumps recv() until the
 * Listener reports that the session is up or has ended, or until 20 seconds pass. After that it
 * sends the message, drains the stream briefly and disconnects.
 */
#include "ChatSender.h"

#include "OpenSslTls.h"

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/message.h>

#include <chrono>

namespace devplatform {

namespace {

// Records the outcome of the connection attempt in flags that the receive loop in SendChatMessage
// polls; the last disconnect reason is kept for the error text.
class Listener : public gloox::ConnectionListener {
public:
    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError e) override {
        disconnected = true;
        reason = e;
    }
    // Accepts the server's certificate only when gloox reports it as fully valid; any other status
    // stops the TLS handshake.
    bool onTLSConnect(const gloox::CertInfo& info) override { return info.status == gloox::CertOk; }
    bool connected = false;
    bool disconnected = false;
    gloox::ConnectionError reason = gloox::ConnNoError;
};

}  // namespace

bool SendChatMessage(const ChatAccount& from, const std::string& to, const std::string& body, std::string& error) {
    // The fixed resource "/devplatform" distinguishes this sender's session from other logins of
    // the same account.
    const gloox::JID self(from.name + "@" + from.host + "/devplatform");
    const gloox::JID target(to + "@" + from.host);
    // A JID that fails to parse tests false, so bad names are reported before any network traffic
    // happens.
    if (!self || !target) {
        error = "not a chat address: " + to + "@" + from.host;
        return false;
    }
    Listener listener;
    gloox::Client client(self, from.password, from.port);
    client.setTls(gloox::TLSRequired);
    client.setCACerts({from.caFile});
    auto* tls = new OpenSslTls(&client, from.host);  // the client owns it
    tls->setCACerts({from.caFile});
    client.setEncryptionImpl(tls);
    client.setSASLMechanisms(gloox::SaslMechPlain);
    client.setCompression(false);
    client.registerConnectionListener(&listener);
    // connect(false) returns at once without blocking; the login then progresses only inside the
    // recv() calls below.
    if (!client.connect(false)) {
        error = "cannot connect to the chat server";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each recv() waits up to 100 ms, given in microseconds, so the loop checks the deadline about
    // ten times a second; any receive error ends the wait early.
    while (!listener.connected && !listener.disconnected && std::chrono::steady_clock::now() < deadline)
        if (client.recv(100 * 1000) != gloox::ConnNoError)
            break;
    // A timeout leaves reason at ConnNoError, so the message then reads "error 0".
    if (!listener.connected) {
        error = listener.reason == gloox::ConnAuthenticationFailed ? "the chat server refused the sender's login"
                                                                   : "no chat session with the server (error " +
                                                                         std::to_string(listener.reason) + ")";
        client.disconnect();
        return false;
    }
    client.send(gloox::Message(gloox::Message::Chat, target, body));
    // Let the stanza leave before the stream closes.
    for (int i = 0; i < 5; ++i)
        client.recv(50 * 1000);
    client.disconnect();
    return true;
}

}  // namespace devplatform
