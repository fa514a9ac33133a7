/*
 * Keeps temperature readings in an SQLite file in three tiers, full-rate rows, minute means and
 * hour means, and answers time-range queries from them. Callers only queue batches; one writer
 * thread takes the queue, inserts each batch in a transaction, then makes the means that have come
 * due, prunes the finer tiers and holds the size bound. Queries use a second connection under a
 * mutex of its own, so that in WAL mode they run beside the writer. The file is opened and checked
 * before the thread starts, and on destruction the queue is written out and the thread joined
 * before the last checkpoint.
 */
#include "commands/log/history/history_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "commands/log/history/sqlite_handle.h"

namespace qvr264log {

namespace {

// 'qvr2': marks the file as this program's, so a database of another
// program named by mistake is left alone.
constexpr int64_t kApplicationId = 0x71767232;
constexpr int64_t kSchemaVersion = 1;
// Batches waiting for a disk that is slow: an hour at a cycle a second.
constexpr size_t kMostQueued = 3600;

// Rows keyed by time first: every insert lands at the end of the tree, so
// pages fill up, and a time range of every chip is one run of pages.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS chips(id INTEGER PRIMARY KEY, chip TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS readings(ms INTEGER NOT NULL, chip INTEGER NOT NULL,"
    " v INTEGER NOT NULL, PRIMARY KEY(ms, chip)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS minutes(t INTEGER NOT NULL, chip INTEGER NOT NULL,"
    " v INTEGER NOT NULL, PRIMARY KEY(t, chip)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS hours(t INTEGER NOT NULL, chip INTEGER NOT NULL,"
    " v INTEGER NOT NULL, PRIMARY KEY(t, chip)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS marks(name TEXT PRIMARY KEY, t INTEGER NOT NULL) WITHOUT ROWID;";

// SQLite's extended result codes keep the primary code in the low byte, so this and the tests
// below mask the rest away.
bool isFull(int rc)
{
    return (rc & 0xff) == SQLITE_FULL;
}
// SQLITE_NOTADB means the file is no database at all; it is treated like a corrupt one, so it is
// renamed and kept, not overwritten.
bool isDamaged(int rc)
{
    return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB;
}
// Only chooses the words in describe(); it does not change how a failure is handled.
bool isReadOnly(int rc)
{
    const int base = rc & 0xff;
    return base == SQLITE_READONLY || base == SQLITE_PERM || base == SQLITE_CANTOPEN
           || base == SQLITE_AUTH;
}
// For example SQLITE_BUSY_SNAPSHOT is 517, which is 2 * 256 + 5, and masks to 5, SQLITE_BUSY.
bool isBusy(int rc)
{
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

// Sixteen characters and no colon, so it can end a file name. gmtime_r fills a local struct, since
// this can run on the writer thread while other threads use the C library's shared one.
std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Makes the folders above `path` (0700 for new ones: readings are nobody else's).
bool makeFolders(const std::string &path, std::string &why)
{
    // The search starts at 1 so that a leading slash is not taken for a folder with an empty name.
    // "/a/b/c.db" makes "/a" and "/a/b"; the last part, the file, is left to open(). A folder that
    // exists already counts as made.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot make the folder " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The statements of one tier, prepared from fixed text.
const char *const kSelect[] = {
    "SELECT chip, t / ?3, count(*), avg(t) + 1800, avg(v) FROM hours WHERE t >= ?1 AND t < ?2"
    " GROUP BY chip, t / ?3 ORDER BY chip, t / ?3",
    "SELECT chip, t / ?3, count(*), avg(t) + 30, avg(v) FROM minutes WHERE t >= ?1 AND t < ?2"
    " GROUP BY chip, t / ?3 ORDER BY chip, t / ?3",
    "SELECT chip, ms / (?3 * 1000), count(*), avg(ms) / 1000.0, avg(v) FROM readings"
    " WHERE ms >= ?1 * 1000 AND ms < ?2 * 1000 GROUP BY chip, ms / (?3 * 1000)"
    " ORDER BY chip, ms / (?3 * 1000)",
};
// The index is the tier, 0 hours, 1 minutes, 2 readings, as in kSelect; query() walks both arrays
// with one counter, so their orders must stay the same.
const char *const kOldest[] = {
    "SELECT min(t) FROM hours",
    "SELECT min(t) FROM minutes",
    "SELECT min(ms) / 1000 FROM readings",
};

// Runs a statement that returns no rows with `values` bound in order:
// SQLITE_OK once it is done, else its failure as SQLite gave it.
int runWith(SqliteStatement &s, std::initializer_list<int64_t> values)
{
    // Reset comes before binding, because SQLite refuses new values on a statement that has been
    // stepped and not reset. Parameters count from 1, hence the increment before use.
    s.reset();
    int index = 0;
    for (const int64_t v : values)
        s.bind(++index, v);
    const int rc = s.step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The oldest reading's second over every tier; INT64_MAX for none.
int64_t oldestIn(const SqliteDb &db)
{
    // An empty tier leaves its t at INT64_MAX, which cannot win the minimum. Hours and minutes
    // give the start of their row, not the time of a single reading.
    int64_t oldest = INT64_MAX;
    for (const char *sql : kOldest) {
        int64_t t = INT64_MAX;
        sqliteInteger(db, sql, t);
        oldest = std::min(oldest, t);
    }
    return oldest;
}

// The bytes of the file's pages that hold rows.
int64_t usedBytesIn(const SqliteDb &db)
{
    // Deleted rows leave free pages inside the file, which does not shrink, so its size on disk
    // would not show what pruning gained. With 1000 pages of 4096 bytes and 400 of them free,
    // 2457600 bytes are in use.
    int64_t pages = 0, freePages = 0, pageSize = 0;
    sqliteInteger(db, "PRAGMA page_count", pages);
    sqliteInteger(db, "PRAGMA freelist_count", freePages);
    sqliteInteger(db, "PRAGMA page_size", pageSize);
    return (pages - freePages) * pageSize;
}

// What went wrong with the file, as words after its name.
std::string describe(int rc, const SqliteDb &db)
{
    // Call it right after the failure, while the connection is open and still holds the message
    // that belongs to rc.
    if (isFull(rc))
        return "the disk (or the store's size limit) is full";
    if (isReadOnly(rc))
        return "it cannot be written (" + db.message() + ")";
    if (isBusy(rc))
        return "another program holds it locked";
    if (isDamaged(rc))
        return "it is damaged (" + db.message() + ")";
    return db.message() + " (SQLite error " + std::to_string(rc) + ")";
}

}  // namespace

// Once the writer thread runs, the connection, statements, ids and edges here are its own and need
// no lock; open() uses them before the thread starts, the destructor after it is joined. The
// reader is guarded by readMutex. stopped is set under queueMutex_, where add() and flush() read
// it, and saidQueue is touched by add() alone under that same mutex.
struct HistoryStore::Impl {
    // The writer's statements, dropped together before its connection closes.
    struct Statements {
        SqliteStatement insertReading, insertChip, findChip, minuteMeans, hourMeans, setMark,
            pruneReadings, pruneMinutes, pruneHours;
    };

    // A reference, so what the constructor passes must outlive this object; it passes the store's
    // settings_, not its own parameter.
    const HistoryStoreSettings &settings;
    // Holds the flock() for as long as the file is in use; -1 when none is open.
    int lockFd = -1;
    SqliteDb db;
    std::unique_ptr<Statements> st;
    // Row ids by chip text, saving two statements per reading. Valid only for the present file and
    // for committed rows, so it is emptied on closing and after a rollback.
    std::map<std::string, int64_t> chipIds;
    int64_t minutesDone = 0, hoursDone = 0;  // means are made for the time before these
    int64_t latest = 0;                      // the newest reading's second
    std::chrono::steady_clock::time_point lastSync = std::chrono::steady_clock::now();
    std::string failure;  // what stopped the writing, said once
    bool full = false, saidBusy = false, saidQueue = false, stopped = false;
    bool unsynced = false;  // commits since the last checkpoint

    // The HTTP threads' connection, one query at a time.
    mutable std::mutex readMutex;
    SqliteDb reader;

    explicit Impl(const HistoryStoreSettings &s) : settings(s) {}
    ~Impl() { closeAll(); }

    // Can run again on a store already closed, as happens when open() fails and the destructor
    // follows.
    void closeAll()
    {
        {
            // Waits for a query in progress; later ones find no connection and say so.
            std::lock_guard<std::mutex> lock(readMutex);
            reader.close();
        }
        // The statements go before their connection: SQLite does not let go of a connection that
        // still has unfinished statements.
        st.reset();
        db.close();
        chipIds.clear();
        // Last: closing any descriptor of the file drops SQLite's own locks on it.
        if (lockFd >= 0)
            ::close(lockFd);
        lockFd = -1;
    }

    // Hands rc back unchanged, so that a caller can describe a failure and return it in one
    // statement.
    int fail(int rc, std::string &why)
    {
        why = describe(rc, db);
        return rc;
    }
    int openFile(std::string &why);
    // Renames the damaged file (and its WAL) aside; the name it now has, empty on failure.
    std::string moveAside(std::string &why);

    int writeBatch(const std::vector<StoredReading> &batch);
    // Brings what was committed to the disk once syncEvery has passed since the last time.
    void syncIfDue()
    {
        const auto now = std::chrono::steady_clock::now();
        // Nothing to do when nothing was committed, when the last checkpoint is too recent, or
        // when the file is closed. The steady clock keeps a change of the system time from
        // stretching the interval.
        if (!unsynced || now - lastSync < settings.syncEvery || !db.get())
            return;
        lastSync = now;
        unsynced = false;
        // PASSIVE does not wait for readers: it copies what it can from the WAL into the database,
        // so a long query cannot hold up the writer here.
        db.exec("PRAGMA wal_checkpoint(PASSIVE)");
    }
    int chipId(const std::string &chip, int64_t &id);
    int maintain();
    int keepWithinBound();
};

// Expects everything closed. Takes the lock, checks whose file it is, sets up WAL and the tables,
// prepares the writer's statements, loads the marks and opens the reader last. After a failure it
// leaves open what it had opened so far; the caller must call closeAll(), directly or through
// moveAside().
int HistoryStore::Impl::openFile(std::string &why)
{
    if (!makeFolders(settings.path, why))
        return SQLITE_CANTOPEN;
    // One logger a file: a second would write the same chips' rows twice.
    // The lock is flock()'s, which SQLite's own (fcntl) locks do not meet.
    lockFd = ::open(settings.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock() needs a descriptor but no write access, so a file that may only be read still gets
    // its lock here, and SQLite then reports what it cannot do.
    if (lockFd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        lockFd = ::open(settings.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (lockFd < 0) {
        why = std::string("cannot open it: ") + std::strerror(errno);
        return SQLITE_CANTOPEN;
    }
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        why = errno == EWOULDBLOCK ? "another qvr264-log keeps its history in this file"
                                   : std::string("cannot lock it: ") + std::strerror(errno);
        // Not one of the codes isDamaged() knows, so open() gives up and does not rename a file
        // another logger is using.
        return SQLITE_BUSY;
    }
    int rc = db.open(settings.path, false, true);
    if (rc != SQLITE_OK)
        return fail(rc, why);
    // Up to two seconds of waiting for another program's lock before a statement comes back with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db.get(), 2000);
    int64_t appId = 0, version = 0, tables = 0;
    if ((rc = sqliteInteger(db, "PRAGMA application_id", appId)) != SQLITE_OK
        || (rc = sqliteInteger(db, "SELECT count(*) FROM sqlite_schema", tables)) != SQLITE_OK
        || (rc = sqliteInteger(db, "PRAGMA user_version", version)) != SQLITE_OK)
        return fail(rc, why);
    // An id of 0 is accepted only with no tables, which is a file just created: id 0 with three
    // tables is refused. SQLITE_MISUSE keeps the file out of the damaged path, so it is not moved.
    if (appId != kApplicationId && (appId != 0 || tables != 0)) {
        why = "it is an SQLite database of another program; it is left as it is";
        return SQLITE_MISUSE;
    }
    if (version > kSchemaVersion) {
        why = "it was written by a newer qvr264-log (version " + std::to_string(version)
              + "); it is left as it is";
        return SQLITE_MISUSE;
    }
    std::string mode;
    {
        SqliteStatement wal;
        if ((rc = wal.prepare(db, "PRAGMA journal_mode=WAL")) != SQLITE_OK
            || (rc = wal.step()) != SQLITE_ROW)
            return fail(rc, why);
        mode = wal.text(0);
    }
    if (mode != "wal") {
        why = "it cannot be put in WAL mode (journal mode " + mode + ")";
        return SQLITE_CANTOPEN;
    }
    // Commits reach the disk at each checkpoint, which the writer runs on a
    // clock of its own: a kill loses nothing committed, a power failure at
    // most what came since the last checkpoint.
    if ((rc = db.exec("PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;")) != SQLITE_OK)
        return fail(rc, why);
    if (settings.maxPageCount > 0) {
        int64_t pages = 0;
        const std::string sql = "PRAGMA max_page_count=" + std::to_string(settings.maxPageCount);
        if ((rc = sqliteInteger(db, sql.c_str(), pages)) != SQLITE_OK)
            return fail(rc, why);
    }
    static_assert(kApplicationId == 1903587890, "the pragma below says the same");
    // Tables, id and version are committed together. A kill halfway leaves an empty file, which
    // the next start accepts; tables without the id would be refused above as another program's.
    if ((rc = db.exec("BEGIN IMMEDIATE")) != SQLITE_OK)
        return fail(rc, why);
    rc = db.exec(kSchema);
    if (rc == SQLITE_OK && tables == 0)
        rc = db.exec("PRAGMA application_id=1903587890; PRAGMA user_version=1;");
    if (rc == SQLITE_OK)
        rc = db.exec("COMMIT");
    if (rc != SQLITE_OK) {
        // Described before the ROLLBACK, which would replace the connection's message.
        fail(rc, why);
        db.exec("ROLLBACK");
        return rc;
    }

    st = std::make_unique<Statements>();
    // Prepared only now, since they name tables that the schema has just made. Integer division
    // finds the start of a row: 125000 ms / 60000 * 60 is second 120, minute 7260 belongs to hour
    // 7200. Hour means are taken over minute means, so each minute weighs the same however many
    // readings it had. OR REPLACE lets a range of means be made again without doubling rows.
    const std::pair<SqliteStatement *, const char *> prepared[] = {
        {&st->insertReading, "INSERT OR REPLACE INTO readings(ms, chip, v) VALUES(?1, ?2, ?3)"},
        {&st->insertChip, "INSERT OR IGNORE INTO chips(chip) VALUES(?1)"},
        {&st->findChip, "SELECT id FROM chips WHERE chip = ?1"},
        {&st->minuteMeans,
         "INSERT OR REPLACE INTO minutes(t, chip, v) SELECT ms / 60000 * 60, chip,"
         " CAST(round(avg(v)) AS INTEGER) FROM readings WHERE ms >= ?1 * 1000 AND ms < ?2 * 1000"
         " GROUP BY ms / 60000, chip"},
        {&st->hourMeans,
         "INSERT OR REPLACE INTO hours(t, chip, v) SELECT t / 3600 * 3600, chip,"
         " CAST(round(avg(v)) AS INTEGER) FROM minutes WHERE t >= ?1 AND t < ?2"
         " GROUP BY t / 3600, chip"},
        {&st->setMark, "INSERT OR REPLACE INTO marks(name, t) VALUES(?1, ?2)"},
        {&st->pruneReadings, "DELETE FROM readings WHERE ms < ?1 * 1000"},
        {&st->pruneMinutes, "DELETE FROM minutes WHERE t < ?1"},
        {&st->pruneHours, "DELETE FROM hours WHERE t < ?1"},
    };
    for (const auto &p : prepared)
        if ((rc = p.first->prepare(db, p.second)) != SQLITE_OK)
            return fail(rc, why);
    // Means continue from where the last run's marks stand, not from the start of the file.
    if ((rc = sqliteInteger(db, "SELECT t FROM marks WHERE name = 'minutes'", minutesDone))
            != SQLITE_OK
        || (rc = sqliteInteger(db, "SELECT t FROM marks WHERE name = 'hours'", hoursDone))
               != SQLITE_OK
        || (rc = sqliteInteger(db, "SELECT max(ms) / 1000 FROM readings", latest)) != SQLITE_OK)
        return fail(rc, why);

    // Locked because a damaged file can be replaced while the logger runs, with queries arriving
    // meanwhile.
    std::lock_guard<std::mutex> lock(readMutex);
    if ((rc = reader.open(settings.path, true, false)) != SQLITE_OK) {
        // The failure is the reader's, so the message must come from that connection and not from
        // db.
        why = describe(rc, reader);
        return rc;
    }
    sqlite3_busy_timeout(reader.get(), 2000);
    return SQLITE_OK;
}

// On failure the file keeps its name and the store stays closed.
std::string HistoryStore::Impl::moveAside(std::string &why)
{
    // An open connection would go on using the renamed file. Closing also gives up the lock and
    // forgets the chip ids, neither of which belongs to the new file.
    closeAll();
    const std::string aside = settings.path + ".damaged-" + utcStamp();
    if (std::rename(settings.path.c_str(), aside.c_str()) != 0) {
        why = std::string("it cannot be moved aside: ") + std::strerror(errno);
        return std::string();
    }
    // The WAL belongs to the damaged file; the shared-memory index is rebuilt from it.
    std::rename((settings.path + "-wal").c_str(), (aside + "-wal").c_str());
    std::remove((settings.path + "-shm").c_str());
    return aside;
}

// Runs inside writeBatch()'s transaction, so a new chip is committed or lost together with its
// first reading.
int HistoryStore::Impl::chipId(const std::string &chip, int64_t &id)
{
    const auto known = chipIds.find(chip);
    if (known != chipIds.end()) {
        id = known->second;
        return SQLITE_OK;
    }
    // Insert-or-ignore followed by a lookup serves a new chip and a stored one alike; an ignored
    // insert would give no row id to use.
    st->insertChip.reset();
    st->insertChip.bind(1, chip);
    int rc = st->insertChip.step();
    if (rc != SQLITE_DONE)
        return rc;
    st->findChip.reset();
    st->findChip.bind(1, chip);
    rc = st->findChip.step();
    // No row straight after the insert contradicts the table itself, so it is reported as damage.
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    id = st->findChip.integer(0);
    // The SELECT stopped on a row, not at its end; without the reset it would keep a read open
    // past the COMMIT.
    st->findChip.reset();
    chipIds.emplace(chip, id);
    return SQLITE_OK;
}

// All of the batch is stored or none of it. The return value is the first failure, including one
// from COMMIT itself.
int HistoryStore::Impl::writeBatch(const std::vector<StoredReading> &batch)
{
    int rc = db.exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return rc;
    for (const StoredReading &r : batch) {
        int64_t id = 0;
        if ((rc = chipId(r.chip, id)) != SQLITE_OK)
            break;
        if ((rc = runWith(st->insertReading, {r.unixMillis, id, int64_t(r.sixteenths)}))
            != SQLITE_OK)
            break;
        // The larger of the two, as a batch may bring a reading older than the newest.
        latest = std::max<int64_t>(latest, r.unixMillis / 1000);
    }
    if (rc == SQLITE_OK)
        rc = db.exec("COMMIT");
    unsynced = unsynced || rc == SQLITE_OK;
    if (rc != SQLITE_OK) {
        db.exec("ROLLBACK");
        chipIds.clear();  // ids given in the lost transaction are gone with it
    }
    return rc;
}

// Past the bound, the oldest day goes, then the next, whatever its tier:
// the file keeps the latest stretch of time it has room for.
int HistoryStore::Impl::keepWithinBound()
{
    // A largestBytes of 0 means no bound.
    if (!settings.largestBytes || usedBytesIn(db) <= int64_t(settings.largestBytes))
        return SQLITE_OK;
    // Goes down to nine tenths, so that the next few batches do not start the pruning again: a
    // bound of 100000000 bytes is cut to 90000000.
    const int64_t target = int64_t(settings.largestBytes) / 10 * 9;
    // Each pass is a transaction of its own, so what earlier passes freed stays freed if a later
    // one fails. The limit of 400 keeps one call finite; the next call carries on.
    for (int pass = 0; pass < 400 && usedBytesIn(db) > target; ++pass) {
        const int64_t oldest = oldestIn(db);
        // Every tier is empty, and adding a day to INT64_MAX would overflow.
        if (oldest == INT64_MAX)
            break;
        int rc = db.exec("BEGIN IMMEDIATE");
        for (SqliteStatement *cut : {&st->pruneHours, &st->pruneMinutes, &st->pruneReadings}) {
            if (rc != SQLITE_OK)
                break;
            rc = runWith(*cut, {oldest + 86400});
        }
        if (rc == SQLITE_OK)
            rc = db.exec("COMMIT");
        if (rc != SQLITE_OK) {
            db.exec("ROLLBACK");
            return rc;
        }
    }
    return SQLITE_OK;
}

// Called after every batch that was written, but does its work only when the newest reading has
// entered a new minute. With latest at 7385 the minute edge is 7380 and the hour edge 7200: means
// are made for whole minutes and whole hours before these, and the rest waits.
int HistoryStore::Impl::maintain()
{
    const int64_t minuteEdge = latest / 60 * 60;
    // A clock set back: the means are made again from where the readings now are.
    if (minuteEdge + 3600 < minutesDone)
        minutesDone = hoursDone = 0;
    if (minuteEdge <= minutesDone)
        return SQLITE_OK;
    int64_t from = minutesDone;
    // With no mark yet, the means begin at the minute of the oldest reading. The comma drops the
    // query's result code and tests only the value; with nothing found the range is empty.
    if (!from && (sqliteInteger(db, "SELECT min(ms) / 60000 * 60 FROM readings", from), !from))
        from = minuteEdge;
    int rc = db.exec("BEGIN IMMEDIATE");
    // After the first failure run and mark do nothing and rc keeps that failure, so the sequence
    // below needs a single check at its end.
    auto run = [&](SqliteStatement &s, std::initializer_list<int64_t> values) {
        if (rc == SQLITE_OK)
            rc = runWith(s, values);
    };
    auto mark = [&](const char *name, int64_t t) {
        if (rc != SQLITE_OK)
            return;
        st->setMark.reset();
        st->setMark.bind(1, std::string(name));
        st->setMark.bind(2, t);
        const int r = st->setMark.step();
        rc = r == SQLITE_DONE ? SQLITE_OK : r;
    };
    run(st->minuteMeans, {from, minuteEdge});
    mark("minutes", minuteEdge);
    // Must come after the minute means, which are what the hour means are computed from, in the
    // same transaction.
    const int64_t hourEdge = minuteEdge / 3600 * 3600;
    int64_t hoursFrom = hoursDone;
    if (!hoursFrom)
        hoursFrom = from / 3600 * 3600;
    if (hourEdge > hoursDone) {
        run(st->hourMeans, {hoursFrom, hourEdge});
        mark("hours", hourEdge);
    }
    const int64_t newHours = std::max(hoursDone, hourEdge);
    // The second bound keeps rows that have not gone into a mean yet. Even with fullRateSeconds at
    // 0 and latest at 7385, readings from 7380 on stay; minutes are held back in the same way by
    // the last finished hour.
    run(st->pruneReadings, {std::min(latest - settings.fullRateSeconds, minuteEdge)});
    run(st->pruneMinutes, {std::min(latest - settings.minuteSeconds, newHours)});
    if (rc == SQLITE_OK)
        rc = db.exec("COMMIT");
    if (rc != SQLITE_OK) {
        db.exec("ROLLBACK");
        return rc;
    }
    // Moved on only after the COMMIT, so a failed round is done again over the same range.
    minutesDone = minuteEdge;
    hoursDone = newHours;
    return keepWithinBound();
}

// Opens no file and starts no thread; open() does both.
HistoryStore::HistoryStore(const HistoryStoreSettings &settings, Note note)
    : settings_(settings), note_(std::move(note)), impl_(std::make_unique<Impl>(settings_))
{
}

// Returns null with the reason in why. A damaged file gets one second try, on a new file, after it
// has been set aside; any other failure leaves the file where it is.
std::unique_ptr<HistoryStore> HistoryStore::open(const HistoryStoreSettings &settings, Note note,
                                                 std::string &why)
{
    std::unique_ptr<HistoryStore> store(new HistoryStore(settings, note));
    Impl &s = *store->impl_;
    std::string whyNot;
    int rc = s.openFile(whyNot);
    if (isDamaged(rc)) {
        std::string whyNotMoved;
        const std::string aside = s.moveAside(whyNotMoved);
        if (aside.empty()) {
            why = "history " + settings.path + ": it is damaged (" + whyNot + ") and " + whyNotMoved
                  + "; the readings go on without a history on disk";
            return nullptr;
        }
        note("history " + settings.path + ": the file was damaged (" + whyNot + "); it is kept as "
             + aside + " and a new history begun");
        whyNot.clear();
        rc = s.openFile(whyNot);
    }
    if (rc != SQLITE_OK) {
        s.closeAll();
        why = "history " + settings.path + ": " + whyNot
              + "; the readings go on without a history on disk";
        return nullptr;
    }
    // Last, because openFile() worked on the same members without a lock. The plain pointer stays
    // valid as the destructor joins the thread before the members go.
    store->writer_ = std::thread([st = store.get()] { st->writerLoop(); });
    return store;
}

HistoryStore::~HistoryStore()
{
    {
        // Set under the mutex, or the writer could test its condition just before and then sleep
        // through the notification.
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    if (writer_.joinable())
        writer_.join();
    // With the thread joined the connection can be used from here. TRUNCATE brings the remaining
    // commits into the database and empties the WAL; there is no connection when the writer gave
    // up.
    if (impl_->db.get())
        impl_->db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Does no disk work; it only waits for the queue's mutex, which the writer does not hold while it
// writes.
void HistoryStore::add(std::vector<StoredReading> batch)
{
    if (batch.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (impl_->stopped)
            return;
        if (queue_.size() >= kMostQueued) {
            queue_.pop_front();
            // note_ is called here with queueMutex_ held, so it must not call add() or flush().
            // Other notes come from the writer thread.
            if (!impl_->saidQueue)
                note_("history " + settings_.path
                      + ": the disk is too slow to take the readings; the oldest waiting ones"
                        " are dropped (said once)");
            impl_->saidQueue = true;
        }
        queue_.push_back(std::move(batch));
    }
    queueChanged_.notify_one();
}

// busy_ covers batches already taken off the queue. Returning means they have been dealt with, not
// that they were stored: a failed write ends the wait too.
void HistoryStore::flush()
{
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueChanged_.wait(lock, [&] { return (queue_.empty() && !busy_) || impl_->stopped; });
}

void HistoryStore::writerLoop()
{
    Impl &s = *impl_;
    const std::string name = "history " + settings_.path + ": ";
    // One message for a lasting fault: the writing stops for good, or (full,
    // busy) goes on being tried with each batch.
    auto handle = [&](int rc) {
        if (rc == SQLITE_OK) {
            if (s.full)
                note_(name + "there is room again; readings are kept on disk from now on");
            // Clearing both flags lets the next spell of trouble be announced again.
            s.full = s.saidBusy = false;
            writing_ = true;
            return;
        }
        // I/O errors are treated as a full disk: said once, then tried again with each later
        // batch.
        if (isFull(rc) || (rc & 0xff) == SQLITE_IOERR) {
            if (!s.full)
                note_(name + describe(rc, s.db)
                      + "; readings are not kept on disk until there is room (the page shows"
                        " the memory's last 24 h)");
            s.full = true;
            writing_ = false;
            return;
        }
        if (isBusy(rc)) {
            if (!s.saidBusy)
                note_(name + "another program holds it locked; readings are not kept on disk"
                             " while it does");
            s.saidBusy = true;
            return;
        }
        std::string why;
        if (isDamaged(rc)) {
            // Taken before moveAside(), which closes the connection the message comes from.
            const std::string was = describe(rc, s.db);
            const std::string aside = s.moveAside(why);
            if (!aside.empty() && s.openFile(why) == SQLITE_OK) {
                note_(name + "the file was damaged (" + was + "); it is kept as " + aside
                      + " and a new history begun");
                return;
            }
            why = was + (why.empty() ? "" : "; " + why);
        } else {
            why = describe(rc, s.db);
        }
        note_(name + why + "; readings are no longer kept on disk in this run");
        s.closeAll();
        // add() and flush() read stopped under this mutex: from now on the first drops its batches
        // and the second stops waiting. Nobody will take what is still queued, so it is cleared.
        std::lock_guard<std::mutex> lock(queueMutex_);
        s.stopped = true;
        writing_ = false;
        queue_.clear();
    };

    for (;;) {
        std::deque<std::vector<StoredReading>> taken;
        {
            std::unique_lock<std::mutex> lock(queueMutex_);
            // Woken by a batch, or by the clock when what was written is
            // still to reach the disk: the loss on a power failure stays
            // within syncEvery however long the interval.
            queueChanged_.wait_for(lock, settings_.syncEvery,
                                   [&] { return stopping_ || !queue_.empty(); });
            // Stopping ends the loop only here, with the queue empty, so batches queued before the
            // destructor ran are still written.
            if (queue_.empty() || s.stopped) {
                busy_ = false;
                queueChanged_.notify_all();
                if (stopping_ || s.stopped)
                    break;
                // The checkpoint can be slow, and add() must not wait for it.
                lock.unlock();
                s.syncIfDue();
                continue;
            }
            // Swapping takes every waiting batch in one short hold of the lock. busy_ is set in
            // the same hold, or flush() could see an empty queue while the batches are still
            // unwritten.
            taken.swap(queue_);
            busy_ = true;
        }
        for (const auto &batch : taken) {
            // handle() has closed the file, so the remaining batches have nowhere to go.
            if (s.stopped)
                break;
            int rc = s.writeBatch(batch);
            // The store's own bound may be what is full: its oldest day makes room.
            if (isFull(rc) && settings_.largestBytes && s.keepWithinBound() == SQLITE_OK)
                rc = s.writeBatch(batch);
            if (rc == SQLITE_OK)
                rc = s.maintain();
            handle(rc);
        }
        // Also needed here: when batches keep the queue filled, the idle branch above is not
        // reached.
        if (!s.stopped)
            s.syncIfDue();
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            busy_ = false;
        }
        queueChanged_.notify_all();
    }
}

// Returns one point per chip and step for from <= time < to, with values still in sixteenths. It
// reads the coarse tiers for the older part and finer ones for the rest, moving a cursor forward
// so that no stretch is read twice. On failure `out` is left as it was.
bool HistoryStore::query(int64_t from, int64_t to, int64_t step, StoredSeries &out,
                         std::string &why) const
{
    const Impl &s = *impl_;
    std::lock_guard<std::mutex> lock(s.readMutex);
    if (!s.reader.get()) {
        why = "the history file is closed";
        return false;
    }
    // The SQL divides by the step, so it must be at least 1.
    step = std::max<int64_t>(step, 1);
    int64_t minutesDone = 0, hoursDone = 0;
    int64_t begin[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    int rc = sqliteInteger(s.reader, "SELECT t FROM marks WHERE name = 'minutes'", minutesDone);
    if (rc == SQLITE_OK)
        rc = sqliteInteger(s.reader, "SELECT t FROM marks WHERE name = 'hours'", hoursDone);
    for (int i = 0; i < 3 && rc == SQLITE_OK; ++i)
        rc = sqliteInteger(s.reader, kOldest[i], begin[i]);
    std::map<int64_t, std::string> names;
    SqliteStatement chips;
    if (rc == SQLITE_OK
        && (rc = chips.prepare(s.reader, "SELECT id, chip FROM chips")) == SQLITE_OK)
        while ((rc = chips.step()) == SQLITE_ROW)
            names[chips.integer(0)] = chips.text(1);
    if (rc == SQLITE_DONE)
        rc = SQLITE_OK;
    // The finest tier whose rows are no longer than a step; the coarser ones
    // only where it has nothing yet.
    const int chosen = step >= 3600 ? 0 : step >= 60 ? 1 : 2;
    // Example with a step of 300, so minutes are chosen: if the oldest minute row is 7260,
    // hoursDone 14400 and minutesDone 18060, hours serve up to 7200, minutes from there to 18060,
    // and readings the part not yet averaged.
    const int64_t end[3] = {hoursDone, minutesDone, INT64_MAX};
    struct Sum {
        int64_t count;
        double time, value;  // sums
    };
    std::map<int64_t, std::vector<Sum>> sums;
    int64_t cursor = from;
    for (int i = 0; i < 3 && rc == SQLITE_OK; ++i) {
        // A coarser row that a finer tier also covers in part is left out.
        const int64_t rowSeconds[3] = {3600, 60, 1};
        const int64_t segmentEnd =
            i < chosen ? std::min(end[i], begin[i + 1] == INT64_MAX
                                              ? INT64_MAX
                                              : begin[i + 1] / rowSeconds[i] * rowSeconds[i])
                       : end[i];
        const int64_t a = cursor, b = std::min(segmentEnd, to);
        // Only ever forward: a tier that ends before the cursor must not send the next one back.
        cursor = std::max(cursor, segmentEnd);
        if (a >= b)
            continue;
        SqliteStatement select;
        if ((rc = select.prepare(s.reader, kSelect[i])) != SQLITE_OK)
            break;
        select.bind(1, a);
        select.bind(2, b);
        select.bind(3, step);
        while ((rc = select.step()) == SQLITE_ROW) {
            const int64_t n = select.integer(2);
            // Means are turned back into sums, weighted by the rows behind them, and divided by
            // the count again when the points are made.
            const Sum sum{n, select.real(3) * double(n), select.real(4) * double(n)};
            // A step across a seam of tiers stays two points, each at the
            // mean time of its own rows.
            sums[select.integer(0)].push_back(sum);
        }
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        why = describe(rc, s.reader);
        return false;
    }
    out.clear();
    for (const auto &[id, v] : sums) {
        // An id without a name in the list read above, such as a chip stored since then, still
        // gets its series under its number.
        auto &points = out[names.count(id) ? names[id] : "chip " + std::to_string(id)];
        points.reserve(v.size());
        for (const Sum &sum : v)
            points.push_back(SeriesPoint{int64_t(sum.time / double(sum.count) + 0.5),
                                         sum.value / double(sum.count)});
    }
    return true;
}

// INT64_MAX stands for an empty history and for a closed file alike.
int64_t HistoryStore::oldest() const
{
    const Impl &s = *impl_;
    std::lock_guard<std::mutex> lock(s.readMutex);
    return s.reader.get() ? oldestIn(s.reader) : INT64_MAX;
}

// Each count goes through its whole table, and queries wait for readMutex meanwhile. The figures
// come from separate statements, so a commit between them can show in some and not in others.
HistoryStore::Counts HistoryStore::counts() const
{
    const Impl &s = *impl_;
    std::lock_guard<std::mutex> lock(s.readMutex);
    Counts c;
    if (!s.reader.get())
        return c;
    sqliteInteger(s.reader, "SELECT count(*) FROM readings", c.fullRate);
    sqliteInteger(s.reader, "SELECT count(*) FROM minutes", c.minutes);
    sqliteInteger(s.reader, "SELECT count(*) FROM hours", c.hours);
    c.bytes = usedBytesIn(s.reader);
    return c;
}

}  // namespace qvr264log
