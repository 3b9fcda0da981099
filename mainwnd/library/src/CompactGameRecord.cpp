/*
 * Holds a purchased-game record compactly. The header and the numeric fields stay as members, and
 * all text fields are packed into one wide string with a null after each. Assign packs and CopyTo
 * unpacks, and both walk TVR_GAME_TEXT_FIELDS, so they always agree on the order of the fields.
 */
#include "library/CompactGameRecord.h"

#include <cstring>
#include <cwchar>

// Every text field of the platform's record, in order.
#define TVR_GAME_TEXT_FIELDS(F)                                                                                       \
    F(gameName) F(uuid) F(exeLogo) F(gameLogo) F(quickName) F(zipName) F(zipDesc) F(setupName) F(setupDesc)          \
    F(exeName) F(exeDesc) F(regKey) F(regPath) F(installName) F(installDesc) F(uninstallName) F(uninstallDesc)      \
    F(cdKyes)

void CompactGameRecord::Assign(const PurchasedGameRecord& record)
{
    header = record;
    const GameInfoRecord& info = record.info;
    gameID = info.gameID;
    gameTime = info.gameTime;
    m_reserved = info.reserved;
    m_zipSize = info.zipSize;
    m_setupSize = info.setupSize;
    m_exeSize = info.exeSize;
    m_installSize = info.installSize;
    m_uninstallSize = info.uninstallSize;
    m_vPre = info.vPre;
    m_texts.clear();
// Each field is cut at its first null or at its array size, whichever comes first. Example: a
// gameName of Go followed by an empty uuid appends G, o, a null and then another null.
#define TVR_PACK(name)                                                                                                \
    m_texts.append(info.name, wcsnlen(info.name, sizeof info.name / sizeof info.name[0]));                           \
    m_texts.push_back(L'\0');
    TVR_GAME_TEXT_FIELDS(TVR_PACK)
#undef TVR_PACK
    m_texts.shrink_to_fit();
}

void CompactGameRecord::CopyTo(PurchasedGameRecord& out) const
{
    static_cast<PurchasedGameHeader&>(out) = header;
    GameInfoRecord& info = out.info;
    // wmemcpy below writes no terminator, so zeroing info first is what leaves each text
    // null-filled after its characters.
    std::memset(&info, 0, sizeof info);
    info.reserved = m_reserved;
    info.gameID = gameID;
    info.gameTime = gameTime;
    info.zipSize = m_zipSize;
    info.setupSize = m_setupSize;
    info.exeSize = m_exeSize;
    info.installSize = m_installSize;
    info.uninstallSize = m_uninstallSize;
    info.vPre = m_vPre;
    // next steps past each packed text and its null. An empty field is a lone null, so next moves
    // on by one.
    const wchar_t* next = m_texts.c_str();
#define TVR_UNPACK(name)                                                                                              \
    {                                                                                                                 \
        const size_t length = std::wcslen(next);                                                                      \
        std::wmemcpy(info.name, next, length);                                                                        \
        next += length + 1;                                                                                           \
    }
    TVR_GAME_TEXT_FIELDS(TVR_UNPACK)
#undef TVR_UNPACK
}
