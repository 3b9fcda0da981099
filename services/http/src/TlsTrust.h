#pragma once
// The extra certificate authorities of a deployment: the PEM file that the
// setting "CaFile" names is trusted in addition to the system's default trust
// store (tests point it at their own test CA). Verification itself is never
// switched off.
//
// Thread safety: addTo may be called on any driver thread; the parsed file is
// cached process-wide under a lock and read again when its path or time changes.
#include <openssl/ssl.h>

namespace httpengine {

class TlsTrust {
public:
    // Adds the extra authorities to the context's store. True also when there are
    // none; false only when the store cannot be reached.
    static bool addTo(SSL_CTX* context);
};

}  // namespace httpengine
