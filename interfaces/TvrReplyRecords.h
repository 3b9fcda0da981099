#pragma once
// The fixed records that the request core hands out in param1 of message 901
// (see ITvrReqCore.h for which command carries which). They cross libraries and are
// read by field, so field order and character counts are a contract.
//
// - Plain structures: wide texts are fixed wchar_t arrays holding a zero-terminated
//   text; an array of n records is one block of n records back to back.
// - Every block is allocated zero-filled on the C heap by the request core and
//   freed, after the message was dispatched, by the message's release callback
//   (FreeReplyRecord, or FreePCConfigListSet for the PC configuration set).
//   Handlers read them during OnEvent only and copy what they keep.
// - A text longer than its field is cut after the field's limit in characters (a
//   whole character is never split); the limit is the width less one, except for
//   GameInfoRecord::regKey (width 512, limit 255). "reserved" fields are 0; a
//   32-bit field filled from a JSON number holds the number's low 32 bits.
#include <cstdint>

// Command 401: the user's own information, from the reply's "data".
struct UserInfoRecord {
    int32_t reserved;
    wchar_t user_id[65];
    wchar_t user_name[65];
    wchar_t user_nick[65];
    wchar_t user_sex[65];
    wchar_t user_email[256];
    wchar_t user_add_time[256];
    wchar_t user_update_time[256];
    wchar_t user_login_time[256];
    uint32_t user_avatar_id;
    wchar_t user_avatar_cache[1025];
    wchar_t user_brithday[256];
    wchar_t user_province_id[65];
    wchar_t user_city_id[65];
    wchar_t user_avatar_1[513];
    wchar_t user_avatar_2[513];
    wchar_t user_avatar_3[513];
};

// Commands 432, 433, 434 and 437 (arrays): one game of a game list.
struct GameInfoRecord {
    int32_t reserved;
    int64_t gameID;
    wchar_t gameName[256];
    wchar_t uuid[65];
    wchar_t exeLogo[513];
    wchar_t gameLogo[513];
    wchar_t quickName[129];
    wchar_t zipName[129];
    int64_t zipSize;
    wchar_t zipDesc[1025];
    wchar_t setupName[129];
    int64_t setupSize;
    wchar_t setupDesc[1025];
    wchar_t exeName[129];
    int64_t exeSize;
    wchar_t exeDesc[1025];
    wchar_t regKey[512];  // holds at most 255 characters
    wchar_t regPath[513];
    wchar_t installName[129];
    int64_t installSize;
    wchar_t installDesc[1025];
    wchar_t uninstallName[129];
    int64_t uninstallSize;
    wchar_t uninstallDesc[1025];
    wchar_t cdKyes[2049];
    int64_t gameTime;
    bool vPre;
};
constexpr unsigned kGameInfoRegKeyLimit = 255;

// Command 435 (arrays): one recommended game.
struct RecommendGameRecord {
    int32_t reserved;
    int64_t gameID;
    wchar_t gameName[256];
    wchar_t uuid[65];
    wchar_t exeLogo[513];
    wchar_t gameLogo[513];
    wchar_t gamePrice[65];
    wchar_t gameBasePrice[65];
};

// Results 444 and 445: the paging header of a game list (before 901/432, 901/434).
struct ListPageRecord {
    int32_t reserved;
    int64_t count;
    int64_t page;
};

// Result 403: the user's honour, from "data"'s "honor".
struct HonorRecord {
    int32_t level;
    int32_t experience;
    int32_t next_level_experience;
};

// One member of a PC configuration object: its key and its value read as a decimal
// integer (0 when it is none).
struct PCConfigItem {
    wchar_t name[130];  // holds at most 128 characters
    int32_t value;
};
constexpr unsigned kPCConfigItemNameLimit = 128;

struct PCConfigList {
    PCConfigItem* items;  // count items, or null
    int32_t count;
};

// Command 438: the four lists in this order, from the reply data's objects of the
// same names. Freed with FreePCConfigListSet (lists and item arrays included).
struct PCConfigListSet {
    PCConfigList* gc;
    PCConfigList* directx;
    PCConfigList* cpu;
    PCConfigList* os;
};

// Command 439 (two consecutive records): recommended ("pcTj..." members), then
// minimum ("pcBz..." members) requirements of a game.
struct PCRequirementRecord {
    wchar_t cpu[129];
    wchar_t gc[129];
    int64_t mem;
    wchar_t directx[129];
    wchar_t os[129];
    int64_t hd;
};

// Command 440: the version-check answer, the same six texts as the update manifest.
struct UpdateInfoRecord {
    wchar_t update_content[1025];
    wchar_t filesize[256];
    wchar_t update_type[256];
    wchar_t file[256];
    wchar_t filemd5[256];
    wchar_t version[256];
};

extern "C" {
// The free function of a payload, carried in the message's cbContext; called with
// the payload and the count (which it does not use) after dispatch.
typedef void (*PFN_ReplyPayloadFree)(void* payload, int32_t count);
}
