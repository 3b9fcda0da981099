#include "host/UpdateSource.h"

#include <strings.h>

bool UpdateSource::IsTrusted(const std::string& address) {
    return address.size() > 8 && ::strncasecmp(address.c_str(), "https://", 8) == 0;
}
