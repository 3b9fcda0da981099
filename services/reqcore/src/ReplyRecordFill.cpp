/*
 * Builds the C-heap reply records that the reply parsers post, and frees them. Number members are
 * read by key. Text members go through CopyUtf8ToFixed into wide fields that are already
 * zero-filled. List replies go through MakeArray or MakeList: these size a block from the element
 * count, get it from AllocRecords, and fill each element in one walk. Every block comes from
 * calloc, malloc or aligned_alloc, so the extern "C" free functions release each one with free().
 * Outcome separates a made block, which may be null, from a refusal, which leaves the out pointer
 * null.
 */
#include "ReplyRecordFill.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <string>

#include "comm/TextConvert.h"
#include "tolvaren/ParsingObject.h"

namespace reply_records {

using tolvaren::ParsingObject;

namespace {

// The size of a huge page, and the smallest block worth asking huge pages for.
constexpr size_t kHugeBlockBytes = size_t{2} << 20;

// Width of a fixed field in characters, and its limit: the width less the zero.
template <size_t N>
void CopyMember(ParsingObject* object, const char* key, wchar_t (&field)[N])
{
    // The limit is one less than the field's width, so the last element is never written and keeps
    // the record's zero. For wchar_t[64], at most 63 characters are copied.
    CopyUtf8ToFixed(object->getSubStringByKey(key), field, N - 1);
}

// The members that a game of a game list and a recommended game share.
template <class Record>
void FillGameHead(ParsingObject* game, Record& r)
{
    r.gameID = game->getSubNumbericByKey("gameID");
    CopyMember(game, "gameName", r.gameName);
    CopyMember(game, "uuid", r.uuid);
    CopyMember(game, "exeLogo", r.exeLogo);
    CopyMember(game, "gameLogo", r.gameLogo);
}

std::string Key(const char* prefix, const char* name)
{
    return std::string(prefix) + name;
}

// Makes count records from the list's elements with fill.
template <class Record, class Fill>
Outcome MakeArray(ParsingObject* list, Record*& out, int32_t& count, Fill fill)
{
    out = nullptr;
    count = 0;
    // n is read once and fixes both the block size and the count reported. When AllocRecords
    // refuses (too many elements, or no memory), the result is Refused and out stays null.
    const size_t n = list != nullptr ? list->getSubCounts() : 0;
    if (n == 0)
        return Outcome::Made;
    Record* records = AllocRecords<Record>(n);
    if (records == nullptr)
        return Outcome::Refused;
    // Walked once: a list that came as an object would otherwise be walked from
    // its first member for every index.
    struct Walk {
        Record* records;
        size_t n;
        size_t next;
        Fill* fill;
    } walk{records, n, 0, &fill};
    list->enumAllSub(
        [](boost::shared_ptr<ParsingObject> element, void* context) {
            auto* w = static_cast<Walk*>(context);
            // next moves on for every element, even a skipped one, so element k always fills
            // record k. Elements past n are ignored, and if the walk gives fewer than n elements,
            // the remaining records stay zeroed.
            if (w->next < w->n && element && element->isUseable())
                (*w->fill)(element.get(), w->records[w->next]);
            ++w->next;
        },
        &walk);
    out = records;
    // n is at most MaxRecords, which is far below the int32 range, so the cast keeps it whole.
    count = static_cast<int32_t>(n);
    return Outcome::Made;
}

// One list from the members of object, in the object's member order.
PCConfigList* MakeList(ParsingObject* object, bool& refused)
{
    const size_t n = object != nullptr ? object->getSubCounts() : 0;
    // An absent or empty object still gives a list, with null items and count 0. So a made set
    // always holds four non-null lists.
    auto* list = static_cast<PCConfigList*>(std::malloc(sizeof(PCConfigList)));
    if (list == nullptr) {
        refused = true;
        return nullptr;
    }
    list->items = nullptr;
    list->count = 0;
    if (n == 0)
        return list;
    list->items = AllocRecords<PCConfigItem>(n);
    // refused tells MakePCConfigListSet to stop. The list is freed here because nothing else holds
    // it.
    if (list->items == nullptr) {
        refused = true;
        std::free(list);
        return nullptr;
    }
    list->count = static_cast<int32_t>(n);
    // The members in ascending name order, each walked once.
    const Json::Value& value = object->json();
    size_t i = 0;
    // i < n keeps every write inside the n items that were allocated.
    for (auto member = value.begin(); member != value.end() && i < n; ++member, ++i) {
        PCConfigItem& item = list->items[i];
        const std::string name = member.name();
        CopyUtf8ToFixed(name, item.name, kPCConfigItemNameLimit);
        boost::shared_ptr<ParsingObject> text = object->getSubObjectByKey(name.c_str());
        // A member that cannot be looked up gives 0. A text value is read as a decimal, so "8192"
        // gives 8192.
        item.value = text ? DecimalValue(text->asAString()) : 0;
    }
    return list;
}

}  // namespace

void FreeList(PCConfigList* list)
{
    if (list == nullptr)
        return;
    std::free(list->items);
    std::free(list);
}

bool WholeReply(const ParsingObject* reply)
{
    if (reply == nullptr || !reply->isUseable())
        return false;
    const char* errors = reply->getErrorMessage();
    // A reply that carries any error text counts as partial, even when it parsed to a usable
    // value.
    return errors == nullptr || *errors == '\0';
}

void CopyUtf8ToFixed(std::string_view text, wchar_t* field, size_t limit)
{
    if (text.empty() || field == nullptr || limit == 0)
        return;
    // lo_Utf82W reads up to a terminator; the view may not have one (or may hold a
    // zero, where the text then ends).
    const std::string terminated(text.data(), strnlen(text.data(), text.size()));
    wchar_t* wide = nullptr;
    const int units = lo_Utf82W(&wide, terminated.c_str());
    // The code counts units with the terminator, copying units - 1, so 1 or less means there is
    // nothing to copy. For example, "héllo" gives 6 units, and 5 characters are copied; with limit
    // 3, "hél" is copied. No terminator is copied: the field keeps its own zero.
    if (units > 1 && wide != nullptr) {
        const size_t length = std::min(static_cast<size_t>(units - 1), limit);
        std::memcpy(field, wide, length * sizeof(wchar_t));
    }
    std::free(wide);
}

int32_t DecimalValue(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r' ||
                                text[at] == '\f' || text[at] == '\v'))
        ++at;
    // from_chars accepts a leading '-' but not '+', so a '+' is stepped over here. "  +12" gives
    // 12.
    if (at < text.size() && text[at] == '+')
        ++at;
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data() + at, end, value);
    // A number beyond the 64-bit range counts as no number.
    if (result.ec != std::errc())
        return 0;
    // Keeps only the low 32 bits: 4294967297 gives 1, and -1 stays -1.
    return static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
}

void FillUserInfo(ParsingObject* data, UserInfoRecord& r)
{
    if (data == nullptr)
        return;
    CopyMember(data, "user_id", r.user_id);
    CopyMember(data, "user_name", r.user_name);
    CopyMember(data, "user_nick", r.user_nick);
    CopyMember(data, "user_sex", r.user_sex);
    CopyMember(data, "user_email", r.user_email);
    CopyMember(data, "user_add_time", r.user_add_time);
    CopyMember(data, "user_update_time", r.user_update_time);
    CopyMember(data, "user_login_time", r.user_login_time);
    r.user_avatar_id = static_cast<uint32_t>(data->getSubNumbericByKey("user_avatar_id"));
    CopyMember(data, "user_avatar_cache", r.user_avatar_cache);
    CopyMember(data, "user_brithday", r.user_brithday);
    CopyMember(data, "user_province_id", r.user_province_id);
    CopyMember(data, "user_city_id", r.user_city_id);
    CopyMember(data, "user_avatar_1", r.user_avatar_1);
    CopyMember(data, "user_avatar_2", r.user_avatar_2);
    CopyMember(data, "user_avatar_3", r.user_avatar_3);
}

void FillGameInfo(ParsingObject* game, GameInfoRecord& r)
{
    if (game == nullptr)
        return;
    FillGameHead(game, r);
    CopyMember(game, "quickName", r.quickName);
    CopyMember(game, "zipName", r.zipName);
    r.zipSize = game->getSubNumbericByKey("zipSize");
    CopyMember(game, "zipDesc", r.zipDesc);
    CopyMember(game, "setupName", r.setupName);
    r.setupSize = game->getSubNumbericByKey("setupSize");
    CopyMember(game, "setupDesc", r.setupDesc);
    CopyMember(game, "exeName", r.exeName);
    r.exeSize = game->getSubNumbericByKey("exeSize");
    CopyMember(game, "exeDesc", r.exeDesc);
    // regKey is bounded by kGameInfoRegKeyLimit, not by the field's width as CopyMember would do.
    CopyUtf8ToFixed(game->getSubStringByKey("regKey"), r.regKey, kGameInfoRegKeyLimit);
    CopyMember(game, "regPath", r.regPath);
    CopyMember(game, "installName", r.installName);
    r.installSize = game->getSubNumbericByKey("installSize");
    CopyMember(game, "installDesc", r.installDesc);
    CopyMember(game, "uninstallName", r.uninstallName);
    r.uninstallSize = game->getSubNumbericByKey("uninstallSize");
    CopyMember(game, "uninstallDesc", r.uninstallDesc);
    CopyMember(game, "cdKyes", r.cdKyes);
    r.gameTime = game->getSubNumbericByKey("gameTime");
    r.vPre = game->getSubBooleanByKey("vPre");
}

void FillRecommendGame(ParsingObject* game, RecommendGameRecord& r)
{
    if (game == nullptr)
        return;
    FillGameHead(game, r);
    CopyMember(game, "gamePrice", r.gamePrice);
    CopyMember(game, "gameBasePrice", r.gameBasePrice);
}

void FillListPage(ParsingObject* data, ListPageRecord& r)
{
    // Unlike the other fills, a null object here zeroes the record instead of leaving it as it is.
    // FillHonor does the same and narrows each value to int32.
    r.reserved = 0;
    r.count = data != nullptr ? data->getSubNumbericByKey("count") : 0;
    r.page = data != nullptr ? data->getSubNumbericByKey("page") : 0;
}

void FillHonor(ParsingObject* honor, HonorRecord& r)
{
    r.level = honor != nullptr ? static_cast<int32_t>(honor->getSubNumbericByKey("level")) : 0;
    r.experience = honor != nullptr ? static_cast<int32_t>(honor->getSubNumbericByKey("experience")) : 0;
    r.next_level_experience =
        honor != nullptr ? static_cast<int32_t>(honor->getSubNumbericByKey("next_level_experience")) : 0;
}

void FillRequirement(ParsingObject* config, const char* prefix, PCRequirementRecord& r)
{
    if (config == nullptr)
        return;
    // Each key is the prefix joined with the member name, so "pcBz" and "Mem" give "pcBzMem".
    CopyMember(config, Key(prefix, "Cpu").c_str(), r.cpu);
    CopyMember(config, Key(prefix, "Gc").c_str(), r.gc);
    r.mem = config->getSubNumbericByKey(Key(prefix, "Mem").c_str());
    CopyMember(config, Key(prefix, "Directx").c_str(), r.directx);
    CopyMember(config, Key(prefix, "Os").c_str(), r.os);
    r.hd = config->getSubNumbericByKey(Key(prefix, "Hd").c_str());
}

void FillUpdateInfo(ParsingObject* data, UpdateInfoRecord& r)
{
    if (data == nullptr)
        return;
    CopyMember(data, "update_content", r.update_content);
    CopyMember(data, "filesize", r.filesize);
    CopyMember(data, "update_type", r.update_type);
    CopyMember(data, "file", r.file);
    CopyMember(data, "filemd5", r.filemd5);
    CopyMember(data, "version", r.version);
}

void* AllocRecords(size_t count, size_t recordSize)
{
    // The division test rejects a count whose byte size would pass kMaxBlockBytes without
    // computing the product, so count * recordSize below cannot overflow.
    if (count == 0 || recordSize == 0 || count > kMaxBlockBytes / recordSize)
        return nullptr;
    const size_t bytes = count * recordSize;
    if (bytes < kHugeBlockBytes)
        return std::calloc(count, recordSize);
    // A large list (a few thousand games is hundreds of megabytes) is written all
    // over once; in huge pages that costs a few hundred page faults instead of tens
    // of thousands. The block is still an ordinary C-heap block for free().
    const size_t rounded = (bytes + kHugeBlockBytes - 1) / kHugeBlockBytes * kHugeBlockBytes;
    void* block = std::aligned_alloc(kHugeBlockBytes, rounded);
    if (block == nullptr)
        return nullptr;
    ::madvise(block, rounded, MADV_HUGEPAGE);
    // aligned_alloc does not zero memory, so the bytes in use are zeroed here. The rounded tail
    // after bytes is never read as a record.
    std::memset(block, 0, bytes);
    return block;
}

Outcome MakeGameInfoArray(ParsingObject* list, GameInfoRecord*& out, int32_t& count)
{
    return MakeArray(list, out, count, [](ParsingObject* e, GameInfoRecord& r) { FillGameInfo(e, r); });
}

Outcome MakeRecommendGameArray(ParsingObject* list, RecommendGameRecord*& out, int32_t& count)
{
    return MakeArray(list, out, count, [](ParsingObject* e, RecommendGameRecord& r) { FillRecommendGame(e, r); });
}

Outcome MakePCConfigListSet(ParsingObject* data, PCConfigListSet*& out)
{
    out = nullptr;
    // calloc leaves all four list pointers null, so FreePCConfigListSet on a half-made set frees
    // only the lists made so far.
    auto* set = static_cast<PCConfigListSet*>(std::calloc(1, sizeof(PCConfigListSet)));
    if (set == nullptr)
        return Outcome::Refused;
    bool refused = false;
    PCConfigList** lists[] = {&set->gc, &set->directx, &set->cpu, &set->os};
    const char* names[] = {"gc", "directx", "cpu", "os"};
    for (size_t i = 0; i < 4 && !refused; ++i) {
        boost::shared_ptr<ParsingObject> object = data != nullptr ? data->getSubObjectByKey(names[i]) : nullptr;
        *lists[i] = MakeList(object.get(), refused);
    }
    if (refused) {
        FreePCConfigListSet(set, 0);
        return Outcome::Refused;
    }
    out = set;
    return Outcome::Made;
}

}  // namespace reply_records

extern "C" void FreeReplyRecord(void* block, int32_t /*count*/)
{
    // Every record block comes from calloc or aligned_alloc, and both are released with free, so
    // the count is not needed.
    std::free(block);
}

extern "C" void FreePCConfigListSet(void* payload, int32_t /*count*/)
{
    auto* set = static_cast<PCConfigListSet*>(payload);
    if (set == nullptr)
        return;
    reply_records::FreeList(set->gc);
    reply_records::FreeList(set->directx);
    reply_records::FreeList(set->cpu);
    reply_records::FreeList(set->os);
    std::free(set);
}
