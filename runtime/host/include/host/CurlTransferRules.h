#pragma once
// The rules of the plain libcurl transfers outside the HTTP engine (the host's
// start-up version check, the set-up programs' statistics record): HTTP and
// HTTPS only, at most five redirects and never one from HTTPS down to HTTP, no
// signals, and TLS peers always verified, against the system's authorities plus
// the deployment's extra CA file (the setting "CaFile").
//
// Thread contract: any thread; the easy handle is the caller's.
#include <curl/curl.h>

#include <string>

// Sets the handle's address (url) and the rules above. caFile is the extra CA
// file's path, empty for none; libcurl reads it through a callback during the
// transfer, so it must outlive the transfer. A CA file that cannot be read is
// logged, and the system's authorities still apply.
void ApplyCurlTransferRules(CURL* curl, const std::string& url, const std::string& caFile);
