#pragma once
// Filling the reply records of TvrReplyRecords.h from a parsed reply, their
// allocation and their free functions. All of it runs on the service API's engine
// thread (the reply parsers) or on the thread that releases a message; nothing here
// keeps state.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TvrReplyRecords.h"

namespace tolvaren {
class ParsingObject;
}

namespace reply_records {

// The largest block one reply may make the request core allocate. A list whose
// records would need more (a reply of a million empty elements would otherwise ask
// for gigabytes) is refused and answered with 903. 256 MiB holds 6,490 game records.
constexpr size_t kMaxBlockBytes = size_t{256} << 20;

// The most records of one kind that fit kMaxBlockBytes.
template <class Record>
constexpr size_t MaxRecords()
{
    return kMaxBlockBytes / sizeof(Record);
}

// True when the reply parsed whole to a value. The reply object also reads a text
// that goes wrong after its start (a reply cut off in transfer) as far as it got;
// such a partial value is never taken for an answer.
bool WholeReply(const tolvaren::ParsingObject* reply);

// Copies a UTF-8 text into a zero-filled fixed field: at most limit characters
// (whole characters: a wide character is one code point), then the field's zero.
// An empty text leaves the field as it is. Reads text only up to its size.
void CopyUtf8ToFixed(std::string_view text, wchar_t* field, size_t limit);

// Each fills a zero-filled record from an object of the reply; a null object leaves
// the record as it is.
void FillUserInfo(tolvaren::ParsingObject* data, UserInfoRecord& record);
void FillGameInfo(tolvaren::ParsingObject* game, GameInfoRecord& record);
void FillRecommendGame(tolvaren::ParsingObject* game, RecommendGameRecord& record);
void FillListPage(tolvaren::ParsingObject* data, ListPageRecord& record);
void FillHonor(tolvaren::ParsingObject* honor, HonorRecord& record);
// prefix "pcTj" (recommended) or "pcBz" (minimum).
void FillRequirement(tolvaren::ParsingObject* gameConfig, const char* prefix, PCRequirementRecord& record);
void FillUpdateInfo(tolvaren::ParsingObject* data, UpdateInfoRecord& record);

// A zero-filled block of count records; null for 0, above MaxRecords or when memory
// runs out.
void* AllocRecords(size_t count, size_t recordSize);
template <class Record>
Record* AllocRecords(size_t count)
{
    return count <= MaxRecords<Record>() ? static_cast<Record*>(AllocRecords(count, sizeof(Record))) : nullptr;
}

enum class Outcome {
    Made,     // out holds the block (null for an absent or empty list), count its length
    Refused,  // too many elements, or no memory: nothing is held
};

// One record per element of the list (an element that is no usable object leaves
// its record empty). A null or empty list gives a null block and count 0.
Outcome MakeGameInfoArray(tolvaren::ParsingObject* list, GameInfoRecord*& out, int32_t& count);
Outcome MakeRecommendGameArray(tolvaren::ParsingObject* list, RecommendGameRecord*& out, int32_t& count);
// The four lists from the objects "gc", "directx", "cpu" and "os" of data, which the
// caller has checked; each item is a member's key and its value read as a decimal.
Outcome MakePCConfigListSet(tolvaren::ParsingObject* data, PCConfigListSet*& out);
// Frees a list's items and the list; ignores null.
void FreeList(PCConfigList* list);

// The leading signed decimal of text after blanks (0 when there is none), in its low
// 32 bits.
int32_t DecimalValue(std::string_view text);

}  // namespace reply_records

extern "C" {
// Free functions carried by result messages (PFN_ReplyPayloadFree); both ignore null
// and the count.
void FreeReplyRecord(void* block, int32_t count);
void FreePCConfigListSet(void* set, int32_t count);
}
