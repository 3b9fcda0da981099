#pragma once
// Owning wrappers of an SQLite connection and its prepared statements. Every
// value reaches SQL through a bound parameter; no statement text is ever built
// from data.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

namespace TvrDataManager {

class SqliteStatement {
public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(SqliteStatement&& other) noexcept : m_stmt(other.m_stmt) { other.m_stmt = nullptr; }
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    // Resets the statement and clears its bindings before the next use.
    void reset();
    void bind(int index, int64_t value);
    void bind(int index, const char* text);  // null binds an empty text
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    int64_t columnInt(int column) const;
    // The column's text, empty for NULL.
    std::string columnText(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb() { close(); }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens (creating) the file; false with error() set on failure.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Runs fixed statement text (schema, pragmas); false with error() set.
    bool exec(const char* sql);
    SqliteStatement prepare(const char* sql);
    // The single value of a one-row, one-column query (e.g. a pragma).
    bool queryText(const char* sql, std::string& out);
    std::string error() const { return m_error; }
    // The primary result code of the call that failed last (SQLITE_BUSY,
    // SQLITE_NOTADB...), SQLITE_OK before any failure.
    int errorCode() const { return m_code; }

private:
    void fail(int code, const std::string& text);

    sqlite3* m_db = nullptr;
    std::string m_error;
    int m_code = SQLITE_OK;
};

}  // namespace TvrDataManager
