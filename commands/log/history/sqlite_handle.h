// The few parts of SQLite's C interface the history store uses, owned by
// small classes that finalize and close on every path. Statements are
// prepared from fixed text and take their values through bindings only.
#ifndef COMMANDS_LOG_HISTORY_SQLITE_HANDLE_H
#define COMMANDS_LOG_HISTORY_SQLITE_HANDLE_H

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace qvr264log {

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // SQLite's result code; extended codes are on.
    int open(const std::string &path, bool readOnly, bool create);
    void close();
    sqlite3 *get() const { return db_; }
    // Runs fixed statements that take no values and return no rows.
    int exec(const char *sql);
    // The message of the last failure on this connection.
    std::string message() const;

private:
    sqlite3 *db_ = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    int prepare(const SqliteDb &db, const char *sql);
    void reset();
    void bind(int index, int64_t value);
    void bind(int index, const std::string &text);
    // SQLITE_ROW, SQLITE_DONE or the failure.
    int step();
    int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt *stmt_ = nullptr;
};

// Runs one statement that returns one integer (a pragma, a count); `value`
// is left as it was when no row comes.
int sqliteInteger(const SqliteDb &db, const char *sql, int64_t &value);

}  // namespace qvr264log

#endif
