#pragma once
// The TLS material of the development platform: a test CA and a certificate for
// "localhost" and 127.0.0.1 signed by it, kept in a folder (ca.pem, ca.key,
// server.pem, server.key; keys with mode 0600). Material that is missing,
// unreadable or expires within a day is made anew (EC P-256, SHA-256).
#include <string>

namespace devplatform {

struct TlsFiles {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};

class TestCertificates {
public:
    static bool ensure(const std::string& folder, TlsFiles& files, std::string& error);
};

}  // namespace devplatform
