/*
 * Converts one IPCContentImpl to and from a JSON object of three members: the wide content as
 * UTF-8, the sub-type as an integer, and a fixed type marker whose value is its own key. toString
 * always writes all three; fromString checks the marker, then the sub-type, then the content.
 */
#include "comm/IPCContent.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "util/JsonGuard.h"
#include "util/Log.h"
#include "util/StringEncoding.h"

namespace {
const char kContent[] = "IPC_CONTENT_CONTENT";
const char kSubType[] = "IPC_CONTENT_SUB_TYPE";
const char kType[] = "IPC_CONTENT_TYPE";
}  // namespace

IPCContentImpl& IPCContentImpl::GetInstance() {
    static IPCContentImpl instance;
    return instance;
}

bool IPCContentImpl::toString(std::string& out) const {
    Json::Value root(Json::objectValue);
    root[kContent] = Util::StringEncoding::toUtf8(m_content);
    root[kSubType] = static_cast<Json::Int>(m_type);
    root[kType] = kType;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, root);
    // Drops a final newline should the writer emit one, so the text ends at the closing brace.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    out = std::move(text);
    return true;
}

bool IPCContentImpl::fromString(const std::string& text) {
    Json::Value root;
    std::string errors;
    if (!Util::JsonGuard::Parse(text, root, errors, Util::JsonGuard::Mode::Lenient) || !root.isObject()) {
        TVR_LOG_WARN("TvrComm") << "IPCContentImpl::fromString | not a JSON object: " << errors;
        return false;
    }
    const Json::Value& type = root[kType];
    if (!type.isString() || type.asString() != kType) {
        TVR_LOG_WARN("TvrComm") << "IPCContentImpl::fromString | no IPC content type marker";
        return false;
    }
    const Json::Value& subType = root[kSubType];
    // isInt rejects a value outside the 32-bit range, so the cast below cannot truncate it.
    if (!subType.isInt()) {
        TVR_LOG_WARN("TvrComm") << "IPCContentImpl::fromString | sub-type missing or not a 32-bit integer";
        return false;
    }
    m_type = static_cast<E_IPC_TYPE>(subType.asInt());
    const Json::Value& content = root[kContent];
    if (!content.isString()) {
        TVR_LOG_WARN("TvrComm") << "IPCContentImpl::fromString | content missing or not a string";
        return false;
    }
    m_content = Util::StringEncoding::fromUtf8(content.asString());
    return true;
}
