#pragma once
// The main window's game records: the records the game library keeps for every
// game of the signed-in user, the status values they move through and the four
// tile lists. The game data service ("call_tvrDataManager") stores them per user.
//
// Texts are zero-terminated narrow texts in the system code page (UTF-8) in
// fixed 256-byte fields.
#include <cstdint>

#include "TvrReplyRecords.h"

enum GameStatus : int32_t {
    GAME_STATUS_UNRELEASED = 0,      // purchased, marked vPre by the store
    GAME_STATUS_NOT_DOWNLOADED = 1,
    GAME_STATUS_DOWNLOADED = 2,      // package downloaded, not installed
    GAME_STATUS_INSTALLED = 3,
    GAME_STATUS_QUEUED = 4,          // waiting for its download to start
    GAME_STATUS_DOWNLOADING = 5,
    GAME_STATUS_PAUSED = 6,
    GAME_STATUS_ACTIVE = 7,          // purchased: installed and started here; local: present
    GAME_STATUS_INSTALLING = 8,      // the game's setup program runs
    GAME_STATUS_REMOVED = 9,         // local games only
};

enum GameListKind : int32_t {
    GAME_LIST_LOCAL = 0,
    GAME_LIST_RECENT_LOCAL = 1,
    GAME_LIST_PURCHASED = 2,
    GAME_LIST_RECENT_PURCHASED = 3,
};

constexpr unsigned kGameRecordTextSize = 256;

// One game the user added from disk; exepath is the key.
struct LocalGameRecord {
    int32_t status = GAME_STATUS_ACTIVE;
    char exepath[kGameRecordTextSize] = {};
    char name[kGameRecordTextSize] = {};
    char icon[kGameRecordTextSize] = {};     // decimal hash text of the executable's path
    char command[kGameRecordTextSize] = {};  // the user's parameters
    int64_t addtime = 0;                     // seconds since 1970 (UTC)
    int64_t playtime = 0;                    // last start from the client; 0 = never
};

// The status header of a purchased game: what the client itself knows of it.
struct PurchasedGameHeader {
    int32_t status = GAME_STATUS_NOT_DOWNLOADED;
    bool inEngine = true;
    int64_t downloadtime = 0;                    // seconds since 1970; 0 = no download
    char torrent[kGameRecordTextSize] = {};      // local path of the seed file
    char savepath[kGameRecordTextSize] = {};     // download folder
    char installpath[kGameRecordTextSize] = {};  // install folder
};

// One purchased game: its header followed by the platform's record, copied whole.
struct PurchasedGameRecord : PurchasedGameHeader {
    GameInfoRecord info{};
};
