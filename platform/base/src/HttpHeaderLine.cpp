/*
 * Reads the value of one HTTP header line: the name is matched case-insensitively as a prefix,
 * then spaces and tabs before the value and CR, LF, spaces and tabs after it are cut. Example:
 * "ETag: x\r\n" with name "ETag:" gives "x".
 */
#include "util/HttpHeaderLine.h"

#include <strings.h>

#include <cstring>

namespace Util {

bool HttpHeaderValue(const char* line, size_t size, const char* name, std::string& value) {
    const size_t nameSize = std::strlen(name);
    if (size < nameSize || strncasecmp(line, name, nameSize) != 0)
        return false;
    size_t begin = nameSize;
    size_t end = size;
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    while (end > begin && (line[end - 1] == '\r' || line[end - 1] == '\n' || line[end - 1] == ' ' ||
                           line[end - 1] == '\t'))
        --end;
    value.assign(line + begin, end - begin);
    return true;
}

}  // namespace Util
