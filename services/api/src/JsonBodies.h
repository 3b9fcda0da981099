#pragma once
// The JSON texts the catalogue sends. Push records and the game list are written
// by the JSON library's styled writer: members in ascending name order, one per
// line, three blanks of indentation per level, a line feed at the end.
#include <json/value.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvaren {

class JsonBodies {
public:
    static std::string styled(const Json::Value& value);
    // "json=" + {"cmd": cmd, "data": {name: value...}}; a null value is "".
    static std::string pushRecord(const char* cmd, const std::vector<std::pair<const char*, const char*>>& data);
    // [{"gameID": id}, ...] in the styled layout.
    static std::string gameList(const std::vector<int32_t>& gameIds);
};

}  // namespace tolvaren
