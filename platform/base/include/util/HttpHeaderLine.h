#pragma once
// One line of an HTTP reply's header, as libcurl hands it over (with its line
// end): its value when it is the header asked for.
#include <cstddef>
#include <string>

namespace Util {

// name is the header's name with its colon ("Content-Length:"), matched
// without regard to case. The value comes without the blanks around it and
// the line end; false, value untouched, when the line is another header.
bool HttpHeaderValue(const char* line, size_t size, const char* name, std::string& value);

}  // namespace Util
