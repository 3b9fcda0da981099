#pragma once
// The game data service "call_tvrDataManager": one SQLite database per user,
// $XDG_DATA_HOME/tolvaren/Users/<user folder>/GameData.db (folder 0700, file
// 0600). A store the client cannot use (SQLite's "not a database" or
// "corrupt", a failed integrity check, tables that are not the client's, or a
// FIFO, device or folder in the file's place) is kept aside under a dated name
// and a new one started. A store that another process holds (still busy after
// the busy timeout), a link in the file's place, one that cannot be opened for
// a reason of the machine (permission, I/O, space, a read-only disk), and an
// unusable one that cannot be moved aside are left as they are for the
// session: Open answers false and OpenFailureNotice says why; so it does when
// the unusable store was kept aside but no new one can be made (a full disk).
// Nothing deletes a store.
#include "IDataInteraction.h"
#include "SqliteDb.h"

#include <mutex>
#include <string>

namespace TvrDataManager {

class CDataManager final : public IDataInteraction {
public:
    CDataManager() = default;
    ~CDataManager();
    CDataManager(const CDataManager&) = delete;
    CDataManager& operator=(const CDataManager&) = delete;

    bool Open(const char* userName) override;
    void Close() override;
    std::wstring OpenFailureNotice() const override;
    bool InsertLocalGame(const LocalGameRecord& record) override;
    void UpdateLocalGame(const char* key, const LocalGameRecord& record) override;
    void DeleteLocalGame(const char* key) override;
    bool ExistsLocalGame(const char* key) override;
    bool QueryLocalGames(const char* field, std::vector<LocalGameRecord>& out) override;
    void InsertPurchaseGame(const int64_t& gameId, const PurchasedGameHeader& header) override;
    bool ExistsPurchaseGame(const int64_t& gameId) override;
    bool QueryPurchaseGame(const int64_t& gameId, PurchasedGameHeader& header) override;
    void UpdatePurchaseGame(const int64_t& gameId, const PurchasedGameRecord& record) override;
    void SaveClientKeys(const ClientKeysRecord& keys) override;
    bool LoadClientKeys(ClientKeysRecord& keys) override;

    // The open database's file; empty when none is open.
    std::string databasePath() const;

    static constexpr int kSchemaVersion = 1;
    static constexpr const char* kFileName = "GameData.db";

private:
    struct Statements {
        SqliteStatement insertLocal, updateLocal, deleteLocal, existsLocal, localByAddtime, localByPlaytime;
        SqliteStatement upsertPurchase, existsPurchase, queryPurchase;
        SqliteStatement saveKeys, loadKeys;
    };

    enum class OpenResult {
        Opened,
        Broken,  // not a database, or one the client cannot use: kept aside, a new one started
        Newer,   // another client's newer schema: left alone
        Busy,    // another process holds it: left alone
        Link,    // a symbolic link in the file's place: left alone, never followed
        Failed,  // cannot be opened or read for a reason of the machine: left alone
    };

    // What the user is told of a store that is not open this session.
    static const wchar_t* NoticeFor(OpenResult result);

    // All with m_lock held.
    OpenResult openFile(const std::string& path, std::string& why);
    bool prepareStatements();
    void closeLocked();
    bool writePurchase(int64_t gameId, const PurchasedGameHeader& header);
    bool existsRow(SqliteStatement& stmt, const char* key, int64_t id);

    // Serialises every call: the user-interface thread, the launch thread and the
    // download thread share the one connection.
    mutable std::mutex m_lock;
    SqliteDb m_db;
    Statements m_stmts;
    std::string m_path;
    std::wstring m_notice;  // OpenFailureNotice
};

}  // namespace TvrDataManager
