#pragma once
// CompactGameRecord: a purchased game as the game manager keeps it. The
// platform's record is mostly empty text room (about 41 KB a game); this keeps
// its numbers and the status header as they are and its texts packed one after
// another, and gives the whole record back on demand.
#include "GameRecords.h"

#include <string>

class CompactGameRecord {
public:
    explicit CompactGameRecord(const PurchasedGameRecord& record) { Assign(record); }
    void Assign(const PurchasedGameRecord& record);
    // The whole record (texts cut at their terminator, the rest of each field zero).
    void CopyTo(PurchasedGameRecord& out) const;

    PurchasedGameHeader header;
    int64_t gameID = 0;
    int64_t gameTime = 0;

private:
    int32_t m_reserved = 0;
    int64_t m_zipSize = 0, m_setupSize = 0, m_exeSize = 0, m_installSize = 0, m_uninstallSize = 0;
    bool m_vPre = false;
    std::wstring m_texts;  // every text field in declaration order, each ended by L'\0'
};
