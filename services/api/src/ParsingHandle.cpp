#include "tolvaren/ParsingHandle.h"

#include <json/reader.h>

#include <exception>

namespace tolvaren {
namespace {

// Deeper nesting is refused: the reader recurses once per level.
constexpr int kNestingLimit = 1000;

}  // namespace

ParsingHandle::ParsingHandle() = default;

ParsingHandle::ParsingHandle(const boost::shared_ptr<ParsingHandle>& owner, Json::Value* value)
    : m_value(value), m_owner(owner) {}

ParsingHandle::~ParsingHandle() = default;

void ParsingHandle::parse(const char* text) {
    m_errorText.clear();
    m_originText.clear();
    m_ownedValue.reset();
    m_value = nullptr;
    m_ownsValue = false;
    m_owner.reset();
    if (!text || !*text)
        return;

    m_originText = text;
    m_ownedValue = std::make_unique<Json::Value>();
    m_value = m_ownedValue.get();
    m_ownsValue = true;

    // The reader's lenient mode: any value at the root, comments kept, trailing
    // text ignored.
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    builder["allowComments"] = true;
    builder["strictRoot"] = false;
    builder["allowDroppedNullPlaceholders"] = false;
    builder["allowNumericKeys"] = false;
    builder["allowSingleQuotes"] = false;
    builder["failIfExtra"] = false;
    builder["rejectDupKeys"] = false;
    builder["allowSpecialFloats"] = false;
    builder["stackLimit"] = kNestingLimit;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        reader->parse(m_originText.data(), m_originText.data() + m_originText.size(), m_value, &m_errorText);
    } catch (const std::exception& e) {
        // Only the nesting limit throws; what was read up to it is of no use.
        *m_value = Json::Value();
        m_errorText = std::string("* ") + e.what() + " (more than " + std::to_string(kNestingLimit) +
                      " levels of nesting)\n";
    }
}

Json::Value& ParsingHandle::value() {
    if (!m_value) {
        m_ownedValue = std::make_unique<Json::Value>();
        m_value = m_ownedValue.get();
        m_ownsValue = true;
    }
    return *m_value;
}

}  // namespace tolvaren
