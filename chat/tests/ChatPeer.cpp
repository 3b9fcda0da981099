/*
 * Drives a second test client to the local server through the same OpenSslTls layer: it logs in,
 * sends one chat message and leaves, all on the calling thread.
 */
#include "ChatPeer.h"
#include "OpenSslTls.h"

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/message.h>

#include <chrono>

namespace {

class Peer : public gloox::ConnectionListener {
public:
    void onConnect() override { connected = true; }
    void onDisconnect(gloox::ConnectionError) override { disconnected = true; }
    // Continues the stream only when OpenSslTls reported a verified certificate.
    bool onTLSConnect(const gloox::CertInfo& info) override { return info.status == gloox::CertOk; }
    bool connected = false;
    bool disconnected = false;
};

}  // namespace

bool SendChatMessage(int port, const std::string& caFile, const std::string& from, const std::string& password,
                     const std::string& to, const std::string& body) {
    Peer peer;
    gloox::Client client(gloox::JID(from + "@localhost/peer"), password, port);
    client.setTls(gloox::TLSRequired);
    client.setCACerts({caFile});
    // The peer checks the server against "localhost" with the test CA.
    auto* tls = new OpenSslTls(&client, "localhost");  // the client owns it
    tls->setCACerts({caFile});
    client.setEncryptionImpl(tls);
    client.setSASLMechanisms(gloox::SaslMechPlain);
    client.registerConnectionListener(&peer);
    if (!client.connect(false))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 s in 100 ms receive slices and stops early on a connection error or a
    // disconnect.
    while (!peer.connected && !peer.disconnected && std::chrono::steady_clock::now() < deadline)
        if (client.recv(100 * 1000) != gloox::ConnNoError)
            break;
    if (!peer.connected)
        return false;
    gloox::Message msg(gloox::Message::Chat, gloox::JID(to), body);
    client.send(msg);
    // Let the stanza leave before the stream closes.
    for (int i = 0; i < 5; ++i)
        client.recv(50 * 1000);
    client.disconnect();
    return true;
}
