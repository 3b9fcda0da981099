#pragma once
// The one way a page's certificate error is overcome: the server's chain
// verifies against the CA file of the deployment (the "CaFile" setting, which
// the development platform's test CA uses) for the page's host name. The
// engine checks the system's CAs itself; nothing else is ever accepted.
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <string>

namespace TvrChromeWnd {

class CertificateCheck {
public:
    // True when chain (the server's certificate first) verifies against the
    // CAs in caFile for host (a name or an IP address), with the usual time and
    // purpose checks. False for an empty chain or CA file, or any failure.
    static bool VerifiesAgainst(const QList<QSslCertificate>& chain, const QString& host,
                                const std::string& caFile);
};

}  // namespace TvrChromeWnd
