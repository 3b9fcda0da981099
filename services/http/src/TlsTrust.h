#pragma once
// The extra certificate authorities of a deployment: the PEM file that the
// setting "CaFile" names is trusted in addition to the system's default trust
// store (tests point it at their own test CA). Verification itself is never
// switched off.
//
// Without a CA file a connection keeps the store libcurl gives it (libcurl
// caches it per engine). With one, the connection gets a store made once of
// the system bundle plus the file, shared by every connection of the process
// and made again when the file's path or time changes, so parsing the bundle is
// not paid for every new connection and a changed file applies at once.
//
// Thread safety: addTo may be called on any driver thread; the store is built
// and swapped under a lock, and OpenSSL counts its references, so a context that
// holds the previous store keeps it alive.
#include <openssl/ssl.h>

#include <string>

namespace httpengine {

class TlsTrust {
public:
    // Gives the context the store of caFile (see above). True also when caFile
    // is empty; false only when the store cannot be made.
    static bool addTo(SSL_CTX* context, const std::string& caFile);
    // The CA file of the settings as they now stand, read by each engine when it
    // is made: libcurl loads it as its own store (small; the context then gets
    // this class's store instead). Empty for libcurl's default bundle, which it
    // caches per engine.
    static std::string curlCaFile();
};

}  // namespace httpengine
