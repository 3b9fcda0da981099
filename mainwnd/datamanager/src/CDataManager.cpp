#include "CDataManager.h"

#include "UserStoreFolder.h"
#include "util/FilePath.h"
#include "util/Log.h"
#include "util/StringEncoding.h"
#include "util/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace TvrDataManager {
namespace {

const char* const kLog = "TvrDataManager";

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS local_games ("
    " exepath TEXT PRIMARY KEY NOT NULL, status INTEGER NOT NULL, name TEXT NOT NULL, icon TEXT NOT NULL,"
    " command TEXT NOT NULL, addtime INTEGER NOT NULL, playtime INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS purchased_games ("
    " gameid INTEGER PRIMARY KEY NOT NULL, status INTEGER NOT NULL, downloadtime INTEGER NOT NULL,"
    " torrent TEXT NOT NULL, savepath TEXT NOT NULL, installpath TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS client_keys ("
    " id INTEGER PRIMARY KEY CHECK (id = 1), uuid TEXT NOT NULL, public_key TEXT NOT NULL,"
    " private_key TEXT NOT NULL);";

const char* const kLocalColumns = "status, exepath, name, icon, command, addtime, playtime";

// A fixed field's text: at most the field's bytes, also when it lacks its
// terminator.
template <size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Copies text into a fixed field, cut at a UTF-8 character boundary so that the
// terminator fits.
template <size_t N>
void SetField(char (&field)[N], const std::string& text)
{
    size_t n = std::min(text.size(), N - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

void BindLocal(SqliteStatement& stmt, const LocalGameRecord& r)
{
    stmt.bind(1, static_cast<int64_t>(r.status));
    stmt.bind(2, FieldText(r.exepath).c_str());
    stmt.bind(3, FieldText(r.name).c_str());
    stmt.bind(4, FieldText(r.icon).c_str());
    stmt.bind(5, FieldText(r.command).c_str());
    stmt.bind(6, r.addtime);
    stmt.bind(7, r.playtime);
}

LocalGameRecord ReadLocal(const SqliteStatement& stmt)
{
    LocalGameRecord r;
    r.status = static_cast<int32_t>(stmt.columnInt(0));
    SetField(r.exepath, stmt.columnText(1));
    SetField(r.name, stmt.columnText(2));
    SetField(r.icon, stmt.columnText(3));
    SetField(r.command, stmt.columnText(4));
    r.addtime = stmt.columnInt(5);
    r.playtime = stmt.columnInt(6);
    return r;
}

std::string DatedSuffix()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves a broken database (and its journal files) aside; the new name is
// "<file>.<date-time>.bad", numbered when that is taken. False when the store
// is still at its name: then it stays there as it is (a file that cannot be
// renamed may still be one the user wants back, and deleting it on SQLite's
// word alone would lose it), with its journal files beside it.
bool KeepAside(const std::string& path)
{
    std::string aside = path + "." + DatedSuffix() + ".bad";
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n)
        aside = path + "." + DatedSuffix() + "-" + std::to_string(n) + ".bad";
    if (std::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
        TVR_LOG_ERR(kLog) << "CDataManager::KeepAside | cannot move the database aside, it is left as it is: "
                          << std::strerror(errno);
        return false;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const std::string side = path + suffix;
        if (::access(side.c_str(), F_OK) == 0)
            std::rename(side.c_str(), (aside + suffix).c_str());
    }
    TVR_LOG(Util::Log::Warning, kLog) << "CDataManager::KeepAside | the user's game store was unusable; kept as "
                                      << aside << ", a new one is started.";
    return true;
}

// Creates the file with mode 0600 when it is missing and makes sure an existing
// one has it. The open never follows a link and never waits (a FIFO that took
// the name since the caller looked is refused by the fstat).
bool PrepareFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    ok = ok && ::fchmod(fd, 0600) == 0;
    const int failed = errno;
    ::close(fd);
    errno = failed;
    return ok;
}

// Only SQLite's own verdict on the file sends it aside: it is no database, it
// is damaged, or it opens but its tables are not the client's (a damaged schema
// fails the statements with "no such column" and the like). A failure of the
// machine (no memory, no space, an I/O error, no permission, a read-only disk)
// says nothing against the store: it is left alone.
bool IsUnusable(int code)
{
    switch (code) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
        return true;
    default:
        return false;
    }
}

bool IsBusy(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

const wchar_t* const kBusyNotice = L"本地游戏库正被另一个程序使用,本次运行不读取也不修改本地游戏.";
const wchar_t* const kLinkNotice = L"本地游戏库文件是一个链接,已拒绝打开,本次运行不读取也不修改本地游戏.";
const wchar_t* const kFailedNotice = L"本地游戏库无法打开,本次运行不读取也不修改本地游戏.";

}  // namespace

const wchar_t* CDataManager::NoticeFor(OpenResult result)
{
    switch (result) {
    case OpenResult::Busy: return kBusyNotice;
    case OpenResult::Link: return kLinkNotice;
    default: return kFailedNotice;
    }
}

CDataManager::~CDataManager()
{
    std::lock_guard<std::mutex> hold(m_lock);
    closeLocked();
}

std::string CDataManager::databasePath() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_path;
}

std::wstring CDataManager::OpenFailureNotice() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_notice;
}

bool CDataManager::Open(const char* userName)
{
    std::lock_guard<std::mutex> hold(m_lock);
    closeLocked();
    m_notice.clear();
    const std::wstring folder = UserStoreFolder(userName ? userName : "");
    if (folder.empty()) {
        TVR_LOG_ERR(kLog) << "CDataManager::Open | no user name.";
        return false;
    }
    const std::string folderPath = Util::StringEncoding::unicodeToMbcs(folder.c_str());
    if (!Util::FilePathUtil::CreatePath(folder) || ::chmod(folderPath.c_str(), 0700) != 0) {
        // A read-only disk, or a folder of another user: the store in it, if
        // any, is neither read nor written this session, and the user is told.
        TVR_LOG_ERR(kLog) << "CDataManager::Open | cannot make the user's folder: " << std::strerror(errno);
        m_notice = kFailedNotice;
        return false;
    }
    const std::string path = folderPath + kFileName;
    std::string why;
    const OpenResult opened = openFile(path, why);
    if (opened == OpenResult::Newer) {
        // Another client's newer store: left as it is, nothing is read or written.
        TVR_LOG_ERR(kLog) << "CDataManager::Open | the user's game store is not opened: " << why;
        closeLocked();
        return false;
    }
    if (opened == OpenResult::Busy || opened == OpenResult::Link || opened == OpenResult::Failed) {
        // A valid store may be behind any of these: it is neither read nor
        // written nor moved this session, and the user is told.
        TVR_LOG_ERR(kLog) << "CDataManager::Open | the user's game store is left as it is for this session: " << why;
        closeLocked();
        m_notice = NoticeFor(opened);
        return false;
    }
    if (opened != OpenResult::Opened) {
        TVR_LOG_ERR(kLog) << "CDataManager::Open | the user's game store is not a database: " << why;
        closeLocked();
        if (!KeepAside(path)) {
            m_notice = kFailedNotice;
            return false;
        }
        if (const OpenResult fresh = openFile(path, why); fresh != OpenResult::Opened) {
            // The unusable store is kept aside, but no store is open this
            // session (a full disk, say): the user is told as on every other
            // failed open.
            TVR_LOG_ERR(kLog) << "CDataManager::Open | a new game store does not open either: " << why;
            closeLocked();
            m_notice = NoticeFor(fresh);
            return false;
        }
    }
    m_path = path;
    return true;
}

CDataManager::OpenResult CDataManager::openFile(const std::string& path, std::string& why)
{
    // Looked at before anything opens it. A link is refused, not followed: its
    // target lies outside the client's folders, where the client moves and
    // deletes nothing (nor would SQLite's journal files stay beside it). A FIFO,
    // device or folder under the store's name holds no games; the name is moved
    // aside (inside the user's folder) without being opened.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            why = "a symbolic link in its place";
            return OpenResult::Link;
        }
        if (!S_ISREG(st.st_mode)) {
            why = std::string(Util::WholeFile::KindOf(st.st_mode)) + " in its place";
            return OpenResult::Broken;
        }
    } else if (errno != ENOENT) {
        why = std::strerror(errno);
        return OpenResult::Failed;
    }
    if (!PrepareFile(path)) {
        why = std::strerror(errno);
        return errno == ELOOP ? OpenResult::Link : errno == EINVAL ? OpenResult::Broken : OpenResult::Failed;
    }
    // What a failed SQLite call means for the store.
    const auto failed = [this, &why] {
        why = m_db.error();
        const int code = m_db.errorCode();
        return IsBusy(code) ? OpenResult::Busy : IsUnusable(code) ? OpenResult::Broken : OpenResult::Failed;
    };
    std::string check, version;
    // The busy timeout (SqliteDb::open) retries a store another process holds
    // before a call gives up with SQLITE_BUSY.
    if (!m_db.open(path) || !m_db.queryText("PRAGMA quick_check", check))
        return failed();
    if (check != "ok") {
        why = "integrity check: " + check;
        return OpenResult::Broken;
    }
    if (!m_db.queryText("PRAGMA user_version", version))
        return failed();
    if (std::stoi(version) > kSchemaVersion) {
        why = "written by a newer client (schema " + version + ")";
        return OpenResult::Newer;
    }
    // WAL with normal syncing: a write-back of thousands of records at logout
    // commits without a disk flush per record, and a crash loses at most the
    // last commits, never the file.
    if (!m_db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") || !m_db.exec(kSchema) ||
        !m_db.exec("PRAGMA user_version = 1"))
        return failed();
    if (!prepareStatements())
        return failed();
    return OpenResult::Opened;
}

bool CDataManager::prepareStatements()
{
    const std::string local = kLocalColumns;
    Statements& s = m_stmts;
    s.insertLocal = m_db.prepare(("INSERT INTO local_games (" + local + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)").c_str());
    s.updateLocal = m_db.prepare(
        "UPDATE local_games SET status = ?1, exepath = ?2, name = ?3, icon = ?4, command = ?5, addtime = ?6,"
        " playtime = ?7 WHERE exepath = ?8");
    s.deleteLocal = m_db.prepare("DELETE FROM local_games WHERE exepath = ?1");
    s.existsLocal = m_db.prepare("SELECT 1 FROM local_games WHERE exepath = ?1");
    s.localByAddtime = m_db.prepare(("SELECT " + local + " FROM local_games ORDER BY addtime ASC, rowid ASC").c_str());
    s.localByPlaytime =
        m_db.prepare(("SELECT " + local + " FROM local_games ORDER BY playtime DESC, rowid ASC").c_str());
    s.upsertPurchase = m_db.prepare(
        "INSERT INTO purchased_games (gameid, status, downloadtime, torrent, savepath, installpath)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (gameid) DO UPDATE SET status = excluded.status,"
        " downloadtime = excluded.downloadtime, torrent = excluded.torrent, savepath = excluded.savepath,"
        " installpath = excluded.installpath");
    s.existsPurchase = m_db.prepare("SELECT 1 FROM purchased_games WHERE gameid = ?1");
    s.queryPurchase = m_db.prepare(
        "SELECT status, downloadtime, torrent, savepath, installpath FROM purchased_games WHERE gameid = ?1");
    s.saveKeys = m_db.prepare(
        "INSERT OR REPLACE INTO client_keys (id, uuid, public_key, private_key) VALUES (1, ?1, ?2, ?3)");
    s.loadKeys = m_db.prepare("SELECT uuid, public_key, private_key FROM client_keys WHERE id = 1");
    return s.insertLocal && s.updateLocal && s.deleteLocal && s.existsLocal && s.localByAddtime &&
           s.localByPlaytime && s.upsertPurchase && s.existsPurchase && s.queryPurchase && s.saveKeys && s.loadKeys;
}

void CDataManager::Close()
{
    std::lock_guard<std::mutex> hold(m_lock);
    closeLocked();
}

void CDataManager::closeLocked()
{
    m_stmts = Statements();  // statements go before their connection
    m_db.close();
    m_path.clear();
}

bool CDataManager::InsertLocalGame(const LocalGameRecord& record)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_db.isOpen() || record.exepath[0] == '\0')
        return false;
    SqliteStatement& stmt = m_stmts.insertLocal;
    stmt.reset();
    BindLocal(stmt, record);
    const int rc = stmt.step();
    stmt.reset();
    if (rc != SQLITE_DONE && (rc & 0xFF) != SQLITE_CONSTRAINT)
        TVR_LOG_ERR(kLog) << "CDataManager::InsertLocalGame | failed: " << sqlite3_errstr(rc);
    return rc == SQLITE_DONE;
}

void CDataManager::UpdateLocalGame(const char* key, const LocalGameRecord& record)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_db.isOpen() || !key)
        return;
    SqliteStatement& stmt = m_stmts.updateLocal;
    stmt.reset();
    BindLocal(stmt, record);
    stmt.bind(8, key);
    const int rc = stmt.step();
    stmt.reset();
    if (rc != SQLITE_DONE)
        TVR_LOG_ERR(kLog) << "CDataManager::UpdateLocalGame | failed: " << sqlite3_errstr(rc);
}

void CDataManager::DeleteLocalGame(const char* key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_db.isOpen() || !key)
        return;
    SqliteStatement& stmt = m_stmts.deleteLocal;
    stmt.reset();
    stmt.bind(1, key);
    const int rc = stmt.step();
    stmt.reset();
    if (rc != SQLITE_DONE)
        TVR_LOG_ERR(kLog) << "CDataManager::DeleteLocalGame | failed: " << sqlite3_errstr(rc);
}

bool CDataManager::existsRow(SqliteStatement& stmt, const char* key, int64_t id)
{
    stmt.reset();
    if (key)
        stmt.bind(1, key);
    else
        stmt.bind(1, id);
    const bool found = stmt.step() == SQLITE_ROW;
    stmt.reset();
    return found;
}

bool CDataManager::ExistsLocalGame(const char* key)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_db.isOpen() && key && existsRow(m_stmts.existsLocal, key, 0);
}

bool CDataManager::QueryLocalGames(const char* field, std::vector<LocalGameRecord>& out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_db.isOpen() || !field)
        return false;
    // Only the two known orders; the field name never reaches SQL.
    SqliteStatement* stmt = nullptr;
    if (std::strcmp(field, "addtime") == 0)
        stmt = &m_stmts.localByAddtime;
    else if (std::strcmp(field, "playtime") == 0)
        stmt = &m_stmts.localByPlaytime;
    if (!stmt) {
        TVR_LOG_ERR(kLog) << "CDataManager::QueryLocalGames | unknown order field.";
        return false;
    }
    stmt->reset();
    int rc;
    while ((rc = stmt->step()) == SQLITE_ROW)
        out.push_back(ReadLocal(*stmt));
    stmt->reset();
    if (rc != SQLITE_DONE) {
        TVR_LOG_ERR(kLog) << "CDataManager::QueryLocalGames | failed: " << sqlite3_errstr(rc);
        return false;
    }
    return true;
}

bool CDataManager::writePurchase(int64_t gameId, const PurchasedGameHeader& header)
{
    if (!m_db.isOpen())
        return false;
    SqliteStatement& stmt = m_stmts.upsertPurchase;
    stmt.reset();
    stmt.bind(1, gameId);
    stmt.bind(2, static_cast<int64_t>(header.status));
    stmt.bind(3, header.downloadtime);
    stmt.bind(4, FieldText(header.torrent).c_str());
    stmt.bind(5, FieldText(header.savepath).c_str());
    stmt.bind(6, FieldText(header.installpath).c_str());
    const int rc = stmt.step();
    stmt.reset();
    if (rc != SQLITE_DONE)
        TVR_LOG_ERR(kLog) << "CDataManager::writePurchase | failed: " << sqlite3_errstr(rc);
    return rc == SQLITE_DONE;
}

void CDataManager::InsertPurchaseGame(const int64_t& gameId, const PurchasedGameHeader& header)
{
    std::lock_guard<std::mutex> hold(m_lock);
    writePurchase(gameId, header);
}

bool CDataManager::ExistsPurchaseGame(const int64_t& gameId)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_db.isOpen() && existsRow(m_stmts.existsPurchase, nullptr, gameId);
}

bool CDataManager::QueryPurchaseGame(const int64_t& gameId, PurchasedGameHeader& header)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_db.isOpen())
        return false;
    SqliteStatement& stmt = m_stmts.queryPurchase;
    stmt.reset();
    stmt.bind(1, gameId);
    const bool found = stmt.step() == SQLITE_ROW;
    if (found) {
        header.status = static_cast<int32_t>(stmt.columnInt(0));
        header.downloadtime = stmt.columnInt(1);
        SetField(header.torrent, stmt.columnText(2));
        SetField(header.savepath, stmt.columnText(3));
        SetField(header.installpath, stmt.columnText(4));
    }
    stmt.reset();
    return found;
}

void CDataManager::UpdatePurchaseGame(const int64_t& gameId, const PurchasedGameRecord& record)
{
    std::lock_guard<std::mutex> hold(m_lock);
    writePurchase(gameId, record);
}

void CDataManager::SaveClientKeys(const ClientKeysRecord& keys)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_db.isOpen())
        return;
    SqliteStatement& stmt = m_stmts.saveKeys;
    stmt.reset();
    stmt.bind(1, keys.uuid.c_str());
    stmt.bind(2, keys.publicKey.c_str());
    stmt.bind(3, keys.privateKey.c_str());
    const int rc = stmt.step();
    stmt.reset();  // also drops the bound copy of the private key
    if (rc != SQLITE_DONE)
        TVR_LOG_ERR(kLog) << "CDataManager::SaveClientKeys | failed: " << sqlite3_errstr(rc);
}

bool CDataManager::LoadClientKeys(ClientKeysRecord& keys)
{
    std::lock_guard<std::mutex> hold(m_lock);
    keys = ClientKeysRecord();
    if (!m_db.isOpen())
        return false;
    SqliteStatement& stmt = m_stmts.loadKeys;
    stmt.reset();
    const bool found = stmt.step() == SQLITE_ROW;
    if (found) {
        keys.uuid = stmt.columnText(0);
        keys.publicKey = stmt.columnText(1);
        keys.privateKey = stmt.columnText(2);
    }
    stmt.reset();
    return found;
}

}  // namespace TvrDataManager
