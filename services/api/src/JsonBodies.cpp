#include "JsonBodies.h"

#include <json/writer.h>

namespace tolvaren {

std::string JsonBodies::styled(const Json::Value& value) {
    // The styled writer's layout is part of the wire format the platform reads;
    // the library marks the class deprecated in favour of a writer whose layout
    // differs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

std::string JsonBodies::pushRecord(const char* cmd, const std::vector<std::pair<const char*, const char*>>& data) {
    Json::Value record(Json::objectValue);
    record["cmd"] = cmd ? cmd : "";
    Json::Value fields(Json::objectValue);
    for (const auto& field : data)
        fields[field.first] = field.second ? field.second : "";
    record["data"] = fields;
    return "json=" + styled(record);
}

std::string JsonBodies::gameList(const std::vector<int32_t>& gameIds) {
    Json::Value list(Json::arrayValue);
    for (int32_t id : gameIds) {
        Json::Value item(Json::objectValue);
        item["gameID"] = id;
        list.append(item);
    }
    return styled(list);
}

}  // namespace tolvaren
