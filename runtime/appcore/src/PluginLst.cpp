#include "PluginLst.h"

#include <cwchar>
#include <string_view>

namespace IAPP_interface {

namespace {

// A field's text: up to its terminator, and never its last character, which
// the stored copy keeps for the terminator.
template <size_t N>
std::wstring_view FieldText(const wchar_t (&field)[N])
{
    return std::wstring_view(field, wcsnlen(field, N - 1));
}

// The stored copy always ends each field with a terminator, so that a record
// whose text filled its field cannot make a later reader run past it.
template <size_t N>
void TerminateField(wchar_t (&field)[N])
{
    field[N - 1] = L'\0';
}

}  // namespace

CPluginLst::CPluginLst(IAppCore* core) : m_core(core) {}

CPluginLst::~CPluginLst() = default;

int CPluginLst::AddPlugin(const PluginRecord* record)
{
    if (record == nullptr)
        return -1;
    const std::wstring_view name = FieldText(record->name);
    if (name.empty())
        return -1;
    if (m_records.find(name) != m_records.end())
        return 1;
    PluginRecord copy = *record;
    TerminateField(copy.reserved);
    TerminateField(copy.name);
    TerminateField(copy.path);
    m_records.emplace(std::wstring(name), copy);
    return 0;
}

int CPluginLst::RemovePlugin(const wchar_t* name)
{
    if (name == nullptr)
        return -1;
    auto it = m_records.find(std::wstring_view(name));
    if (it != m_records.end())
        m_records.erase(it);
    return 0;
}

int CPluginLst::GetPlugin(const wchar_t* name, PluginRecord* out)
{
    if (name == nullptr || out == nullptr)
        return -1;
    auto it = m_records.find(std::wstring_view(name));
    if (it == m_records.end())
        return -1;
    *out = it->second;
    return 0;
}

}  // namespace IAPP_interface
