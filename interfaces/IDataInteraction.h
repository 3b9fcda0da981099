#pragma once
// The game data service, registered by the data-manager plug-in
// (libTvrDataManager.so) as "call_tvrDataManager": the main window's game records
// and the client's registration, kept per user.
//
// Threads: every operation may be called from any thread; calls are serialised
// inside the service. The main window calls from the user-interface thread, except
// UpdatePurchaseGame, which the launch and download threads call too.
//
// Owned by the plug-in; valid while the name is registered. Every operation but
// Open and Close answers false / does nothing while no user store is open.
#include <cstdint>
#include <string>
#include <vector>

#include "GameRecords.h"

// The client's registration with the platform (the main window's m_ClientKeys).
struct ClientKeysRecord {
    std::string uuid;
    std::string publicKey;
    std::string privateKey;  // kept only in the user's store, never logged
};

class IDataInteraction {
public:
    // Selects (opening or creating) the store of that user, closing another one
    // that is open. false: no store is open (an empty name, an unusable folder).
    virtual bool Open(const char* userName) = 0;
    virtual void Close() = 0;
    // What the user is told when the last Open answered false and left the
    // user's store as it was for this session (another program holds it, it is
    // a link); empty when Open succeeded or there is nothing to tell.
    virtual std::wstring OpenFailureNotice() const { return std::wstring(); }
    // false when a record with that exepath is stored already, or on failure.
    virtual bool InsertLocalGame(const LocalGameRecord& record) = 0;
    // The record under key is replaced by record; its key may change.
    virtual void UpdateLocalGame(const char* key, const LocalGameRecord& record) = 0;
    virtual void DeleteLocalGame(const char* key) = 0;
    virtual bool ExistsLocalGame(const char* key) = 0;
    // Every stored record, ordered by the field: "addtime" (oldest first) or
    // "playtime" (latest first). Any other field name answers false. Records are
    // appended to out.
    virtual bool QueryLocalGames(const char* field, std::vector<LocalGameRecord>& out) = 0;
    // Stores the header for the game (replacing one stored before).
    virtual void InsertPurchaseGame(const int64_t& gameId, const PurchasedGameHeader& header) = 0;
    virtual bool ExistsPurchaseGame(const int64_t& gameId) = 0;
    // Fills status, downloadtime, torrent, savepath and installpath; false (header
    // untouched) when none is stored.
    virtual bool QueryPurchaseGame(const int64_t& gameId, PurchasedGameHeader& header) = 0;
    // Keeps those five header fields of the record for the id.
    virtual void UpdatePurchaseGame(const int64_t& gameId, const PurchasedGameRecord& record) = 0;
    // Replaces the stored registration.
    virtual void SaveClientKeys(const ClientKeysRecord& keys) = 0;
    // Empties keys, then fills it; false when none is stored.
    virtual bool LoadClientKeys(ClientKeysRecord& keys) = 0;

protected:
    ~IDataInteraction() = default;
};

namespace TvrDataManager {
inline constexpr const wchar_t* kServiceName = L"call_tvrDataManager";
}
