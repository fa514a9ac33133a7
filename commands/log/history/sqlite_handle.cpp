/*
 * Thin wrappers that pass SQLite's result codes straight back to the caller. A statement is
 * prepared once, then goes round bind, step, column reads and reset for each use. Column reads
 * hold only while the last step gave a row.
 */
#include "commands/log/history/sqlite_handle.h"

#include <sqlite3.h>

namespace qvr264log {

SqliteDb::~SqliteDb()
{
    close();
}

int SqliteDb::open(const std::string &path, bool readOnly, bool create)
{
    close();
    // `create` counts only for a writable open. NOMUTEX leaves out SQLite's own locking, so two
    // threads must not use one connection at once.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE)
                      | (create && !readOnly ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    // A failed open usually still yields a handle, kept so that message() can tell the reason.
    if (db_)
        sqlite3_extended_result_codes(db_, 1);
    return rc;
}

void SqliteDb::close()
{
    // The v2 close waits for statements not yet finalized, so a statement may outlive its
    // SqliteDb.
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

int SqliteDb::exec(const char *sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

std::string SqliteDb::message() const
{
    return db_ ? sqlite3_errmsg(db_) : "out of memory";
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(stmt_);
}

int SqliteStatement::prepare(const SqliteDb &db, const char *sql)
{
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
}

void SqliteStatement::reset()
{
    // A reset alone keeps the old bindings; clearing them makes an unbound parameter NULL, not the
    // last row's value.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

void SqliteStatement::bind(int index, int64_t value)
{
    sqlite3_bind_int64(stmt_, index, value);
}

void SqliteStatement::bind(int index, const std::string &text)
{
    // TRANSIENT has SQLite copy the text, so the caller's string may go before step().
    sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

int SqliteStatement::step()
{
    return sqlite3_step(stmt_);
}

int64_t SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

std::string SqliteStatement::text(int column) const
{
    const auto *t = sqlite3_column_text(stmt_, column);
    return t ? std::string(reinterpret_cast<const char *>(t),
                           size_t(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int sqliteInteger(const SqliteDb &db, const char *sql, int64_t &value)
{
    SqliteStatement s;
    int rc = s.prepare(db, sql);
    if (rc != SQLITE_OK)
        return rc;
    rc = s.step();
    if (rc == SQLITE_ROW) {
        // An aggregate such as max() over an empty table gives one row holding NULL; that too
        // leaves `value` alone and succeeds.
        if (!s.isNull(0))
            value = s.integer(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace qvr264log
