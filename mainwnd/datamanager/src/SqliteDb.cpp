/*
 * Thin owning wrappers over the SQLite C API. SqliteDb holds one connection and records the
 * primary result code and message of its last failure through fail, which open, exec, prepare and
 * queryText all use. SqliteStatement owns one prepared statement and finalizes it when destroyed
 * or move-assigned. A prepared statement must go through reset before each reuse, since reset both
 * rewinds it and clears its bindings.
 */
#include "SqliteDb.h"

namespace TvrDataManager {

// The self-check matters: without it, moving a statement onto itself would finalize the statement
// it then keeps, leaving a dangling handle.
SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void SqliteStatement::bind(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }

void SqliteStatement::bind(int index, const char* text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at bind time, so the caller's buffer may be
    // freed before step; length -1 reads up to the terminating NUL.
    sqlite3_bind_text(m_stmt, index, text ? text : "", -1, SQLITE_TRANSIENT);
}

int SqliteStatement::step() { return sqlite3_step(m_stmt); }

int64_t SqliteStatement::columnInt(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::string SqliteStatement::columnText(int column) const
{
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    // The length comes from sqlite3_column_bytes, so text holding NUL bytes is returned whole
    // rather than cut at the first one.
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                : std::string();
}

void SqliteDb::fail(int code, const std::string& text)
{
    // Extended result codes are switched on at open, so the low byte is kept to get the primary
    // code: SQLITE_BUSY_SNAPSHOT (517) & 0xFF gives 5, SQLITE_BUSY.
    m_code = code & 0xFF;
    m_error = text;
}

bool SqliteDb::open(const std::string& path)
{
    // Any earlier connection is closed and the code cleared, so errorCode speaks of this open
    // only.
    close();
    m_code = SQLITE_OK;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a handle even when it fails; its message is more specific
        // than the code's text, and the handle must still be closed.
        fail(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for up to 2000 ms before a call reports SQLITE_BUSY.
    sqlite3_busy_timeout(db, 2000);
    m_db = db;
    return true;
}

void SqliteDb::close()
{
    if (m_db) {
        // sqlite3_close_v2 defers the real close until every prepared statement of the connection
        // is finalized, so closing while SqliteStatement objects still live does not fail.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool SqliteDb::exec(const char* sql)
{
    char* message = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
        fail(rc, message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        return false;
    }
    return true;
}

SqliteStatement SqliteDb::prepare(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr); rc != SQLITE_OK) {
        fail(rc, sqlite3_errmsg(m_db));
        sqlite3_finalize(stmt);
        return SqliteStatement();
    }
    return SqliteStatement(stmt);
}

bool SqliteDb::queryText(const char* sql, std::string& out)
{
    SqliteStatement stmt = prepare(sql);
    if (!stmt)
        return false;
    const int rc = stmt.step();
    if (rc != SQLITE_ROW) {
        // A query that yields no row is reported as SQLITE_ERROR with the text "no row".
        if (rc == SQLITE_DONE)
            fail(SQLITE_ERROR, "no row");
        else
            fail(rc, sqlite3_errmsg(m_db));
        return false;
    }
    out = stmt.columnText(0);
    return true;
}

}  // namespace TvrDataManager
