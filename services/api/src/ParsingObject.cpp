/*
 * Read-only accessors over a parsed JSON tree held through a ParsingHandle. Each accessor reaches
 * its value through valueOrNull and a lookup helper: Member by key, Element by array index, or
 * NthMember by position in name order. It converts the result with IsNumeric, ToInt64 and ToText,
 * and returns 0, 0.0, false or an empty string when the value is absent or of another type.
 * Sub-objects get a child handle pointing into the same tree that keeps the parent handle alive.
 */
#include "tolvaren/ParsingObject.h"

#include "util/Log.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tolvaren {
namespace {

// Booleans count as numbers and convert to 1 or 0.
bool IsNumeric(const Json::Value& v) {
    switch (v.type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        return true;
    default:
        return false;
    }
}

// The 64-bit value of a numeric value, clamped to the signed 64-bit range.
int64_t ToInt64(const Json::Value& v) {
    switch (v.type()) {
    case Json::intValue:
        return v.asInt64();
    case Json::uintValue:
        return v.isInt64() ? v.asInt64() : std::numeric_limits<int64_t>::max();
    case Json::booleanValue:
        return v.asBool() ? 1 : 0;
    case Json::realValue: {
        // Truncates toward zero: 3.9 gives 3 and -3.9 gives -3. The bounds are compared as doubles
        // because converting an out-of-range double to int64_t is undefined; 1e19 gives the int64
        // maximum.
        const double d = std::trunc(v.asDouble());
        if (std::isnan(d))
            return 0;
        if (d >= 9223372036854775808.0)
            return std::numeric_limits<int64_t>::max();
        if (d < -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    default:
        return 0;
    }
}

std::string ToText(const Json::Value& v) {
    switch (v.type()) {
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        // getString yields begin and end pointers, so a string holding NUL bytes is copied whole.
        return v.getString(&begin, &end) ? std::string(begin, end) : std::string();
    }
    case Json::uintValue:
        return std::to_string(v.asLargestUInt());  // exact, also above the signed range
    case Json::intValue:
    case Json::realValue:
    case Json::booleanValue:
        // Reals are truncated first, so 2.7 gives "2"; true gives "1".
        return std::to_string(ToInt64(v));
    default:
        return std::string();
    }
}

const Json::Value* Member(const Json::Value* object, const char* key) {
    if (!object || !key || !object->isObject())
        return nullptr;
    return object->find(key, key + std::strlen(key));
}

const Json::Value* Element(const Json::Value* array, int i) {
    if (!array || !array->isArray() || i < 0 || static_cast<Json::ArrayIndex>(i) >= array->size())
        return nullptr;
    return &(*array)[static_cast<Json::ArrayIndex>(i)];
}

// Member number i of an object in ascending name order.
const Json::Value* NthMember(const Json::Value* object, int i, std::string* name) {
    if (!object || !object->isObject() || i < 0 || static_cast<Json::ArrayIndex>(i) >= object->size())
        return nullptr;
    auto it = object->begin();
    // Object members iterate in ascending name order, so member i is reached by a linear walk of i
    // steps.
    for (int n = 0; n < i; ++n)
        ++it;
    if (name)
        *name = it.name();
    return &*it;
}

const Json::Value& NullValue() {
    static const Json::Value null;
    return null;
}

}  // namespace

ParsingObject::ParsingObject(const char* text) : mParsingHandle(boost::make_shared<ParsingHandle>()) {
    mParsingHandle->parse(text);
}

ParsingObject::ParsingObject(const boost::shared_ptr<ParsingHandle>& handle) : mParsingHandle(handle) {}

ParsingObject::ParsingObject(const ParsingObject& other) = default;

ParsingObject& ParsingObject::operator=(const ParsingObject& other) = default;

ParsingObject::~ParsingObject() = default;

const Json::Value* ParsingObject::valueOrNull() const {
    // value() creates an empty owned value in a handle that has none, so this pointer is non-null
    // whenever a handle exists.
    return mParsingHandle ? &mParsingHandle->value() : nullptr;
}

boost::shared_ptr<ParsingObject> ParsingObject::subObject(Json::Value* value) const {
    // A JSON null member is reported as absent, the same as a missing key.
    if (!value || value->isNull())
        return boost::shared_ptr<ParsingObject>();
    // The child handle keeps this object's handle as owner, so the value it points to outlives
    // this object.
    return boost::make_shared<ParsingObject>(boost::make_shared<ParsingHandle>(mParsingHandle, value));
}

bool ParsingObject::isUseable() const { return mParsingHandle && mParsingHandle->hasValue() && !mParsingHandle->value().isNull(); }

const char* ParsingObject::getErrorMessage() const {
    return mParsingHandle ? mParsingHandle->errorText().c_str() : "";
}

const char* ParsingObject::getOriginString() const {
    return mParsingHandle ? mParsingHandle->originText().c_str() : "";
}

std::string ParsingObject::getKeyName() const { return getKeyName(0); }

std::string ParsingObject::getKeyName(int i) const {
    std::string name;
    // A negative index is read as 0; an index past the last member leaves the name empty.
    NthMember(valueOrNull(), i < 0 ? 0 : i, &name);
    return name;
}

std::string ParsingObject::asAString() const {
    const Json::Value* v = valueOrNull();
    return v ? ToText(*v) : std::string();
}

int64_t ParsingObject::asANumberic() const {
    const Json::Value* v = valueOrNull();
    if (!v)
        return 0;
    if (IsNumeric(*v))
        return ToInt64(*v);
    // Strings are not parsed: "42" gives 1 and "" gives 0. getSubNumbericByKey does parse them.
    if (v->isString())
        return ToText(*v).empty() ? 0 : 1;
    if (v->isArray() || v->isObject())
        return v->empty() ? 0 : 1;
    return 0;
}

bool ParsingObject::asABool() const {
    const Json::Value* v = valueOrNull();
    if (!v)
        return false;
    switch (v->type()) {
    case Json::booleanValue:
        return v->asBool();
    case Json::intValue:
        return v->asInt64() != 0;
    case Json::uintValue:
        return v->asUInt64() != 0;
    case Json::realValue:
        // Any non-zero real, such as 0.5, is true.
        return v->asDouble() != 0.0;
    case Json::stringValue:
        return !ToText(*v).empty();
    case Json::arrayValue:
    case Json::objectValue:
        return !v->empty();
    default:
        return false;
    }
}

unsigned int ParsingObject::getSubCounts() const {
    const Json::Value* v = valueOrNull();
    return v && (v->isArray() || v->isObject()) ? v->size() : 0;
}

int64_t ParsingObject::getSubNumbericByKey(const char* key) const {
    const Json::Value* member = Member(valueOrNull(), key);
    if (!member)
        return 0;
    if (IsNumeric(*member))
        return ToInt64(*member);
    if (member->isString()) {
        const std::string text = ToText(*member);
        // Leading whitespace and a sign are accepted, and parsing stops at the first non-digit:
        // "12.9" gives 12 and "abc" gives 0.
        return std::strtoll(text.c_str(), nullptr, 10);  // clamps on overflow, 0 without digits
    }
    return 0;
}

std::string ParsingObject::getSubStringByKey(const char* key) const {
    const Json::Value* member = Member(valueOrNull(), key);
    return member ? ToText(*member) : std::string();
}

boost::shared_ptr<ParsingObject> ParsingObject::getSubObjectByKey(const char* key) const {
    return subObject(const_cast<Json::Value*>(Member(valueOrNull(), key)));
}

double ParsingObject::getSubDoubleByKey(const char* key) const {
    const Json::Value* member = Member(valueOrNull(), key);
    // Only a real member is read, so an integer member 5 gives 0.0.
    return member && member->type() == Json::realValue ? member->asDouble() : 0.0;
}

bool ParsingObject::getSubBooleanByKey(const char* key) const {
    const Json::Value* member = Member(valueOrNull(), key);
    // Only a boolean member is read, so the number 1 gives false.
    return member && member->type() == Json::booleanValue && member->asBool();
}

int64_t ParsingObject::getSubNumbericByIndex(int i) const {
    const Json::Value* element = Element(valueOrNull(), i);
    // Unlike the key lookup, a string element gives 0 here and is not parsed.
    return element && IsNumeric(*element) ? ToInt64(*element) : 0;
}

std::string ParsingObject::getSubStringByIndex(int i) const {
    const Json::Value* element = Element(valueOrNull(), i);
    return element ? ToText(*element) : std::string();
}

boost::shared_ptr<ParsingObject> ParsingObject::getSubObjectByIndex(int i) const {
    const Json::Value* v = valueOrNull();
    // On an object the index selects a member in name order; on an array it selects an element.
    const Json::Value* child = v && v->isObject() ? NthMember(v, i, nullptr) : Element(v, i);
    return subObject(const_cast<Json::Value*>(child));
}

double ParsingObject::getSubDoubleByIndex(int i) const {
    const Json::Value* element = Element(valueOrNull(), i);
    return element && element->type() == Json::realValue ? element->asDouble() : 0.0;
}

bool ParsingObject::getSubBooleanByIndex(int i) const {
    const Json::Value* element = Element(valueOrNull(), i);
    return element && element->type() == Json::booleanValue && element->asBool();
}

void ParsingObject::enumAllSub(EnumSubCallback callback, void* context) const {
    if (!mParsingHandle) {
        TVR_LOG_ERR("TvrParsing") << "tolvaren::ParsingObject::enumAllSub" << "| internal error , mParsingHandle is null!";
        return;
    }
    if (!callback)
        return;
    Json::Value& v = mParsingHandle->value();
    if (!v.isArray() && !v.isObject())
        return;
    // Arrays are walked by index and objects in name order. The callback runs synchronously for
    // each child, with an object that shares this handle's tree.
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto handle = boost::make_shared<ParsingHandle>(mParsingHandle, &*it);
        callback(boost::make_shared<ParsingObject>(handle), context);
    }
}

const Json::Value& ParsingObject::json() const {
    // Without a handle a shared static null value is returned, so callers always get a reference.
    return mParsingHandle ? mParsingHandle->value() : NullValue();
}

}  // namespace tolvaren
