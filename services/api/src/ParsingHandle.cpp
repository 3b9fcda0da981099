/*
 * Holds one JSON value for ParsingObject: either a tree parsed here and owned, or a pointer into
 * another handle's tree that the shared owner pointer keeps alive. parse() clears all earlier
 * state first, so a child handle that is parsed becomes standalone. value() creates an empty owned
 * value when none exists, so it always returns a reference.
 */
#include "tolvaren/ParsingHandle.h"

#include "util/JsonGuard.h"

namespace tolvaren {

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

    // Lenient: any value at the root, comments kept, trailing text ignored;
    // within the guard's depth and value limits.
    Util::JsonGuard::Parse(m_originText, *m_value, m_errorText, Util::JsonGuard::Mode::Lenient);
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
