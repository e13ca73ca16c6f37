#include "engine/sqlite/session.h"

#include "engine/detail/admin_statement.h"
#include "engine/instance.h"
#include "engine/sqlite/admin_support.h"
#include "engine/sqlite/administration.h"
#include "engine/sqlite/client_guard.h"
#include "engine/sqlite/collation.h"
#include "engine/sqlite/connection_state.h"
#include "engine/sqlite/cursor.h"
#include "engine/sqlite/data_change.h"
#include "engine/sqlite/database_files.h"
#include "engine/sqlite/owner_only.h"
#include "engine/sqlite/shared_flush.h"
#include "engine/sqlite/statement_split.h"

#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <thread>

namespace engine::sqlite {
namespace {

const QString kMaster = QStringLiteral("master");

// The instance's master catalog for a login check, over a connection from the pool that goes back
// to it afterwards.
class PooledCatalog {
public:
    PooledCatalog(const QString& path, quint64 serviceGeneration, int busyTimeoutMs)
        : origin_{path, FileIdentity::of(path), serviceGeneration}
        , catalog_(connection(origin_), busyTimeoutMs) {}
    ~PooledCatalog() {
        HandlePool::instance().give(std::move(origin_), std::move(catalog_).takeConnection());
    }
    PooledCatalog(const PooledCatalog&) = delete;
    PooledCatalog& operator=(const PooledCatalog&) = delete;

    const Catalog& operator*() const { return catalog_; }
    const Catalog* operator->() const { return &catalog_; }

private:
    static Database connection(const HandleOrigin& origin) {
        if (std::optional<Database> kept = HandlePool::instance().take(origin))
            return std::move(*kept);
        return Database(origin.path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    }

    HandleOrigin origin_;
    Catalog catalog_;
};

} // namespace

Session::Session(const ConnectTarget& target, int connectTimeoutSeconds)
    : instance_(target.instance)
    , layout_{instanceFolder(target.instance)}
    , service_(os::ServiceManager(), engineServiceName(target.instance)) {
    if (!service_.isRunning())
        throw EngineError(ErrorCode::ServiceStopped, u"Engine instance '"_qs + target.dataSource +
                                                         u"' is not running: its service "_qs +
                                                         engineServiceName(instance_) +
                                                         u" is stopped."_qs);
    deadline_ = Deadline::in(connectTimeoutSeconds);
    try {
        checkLogin(target);
    } catch (const EngineError& e) {
        if (e.code() != ErrorCode::Timeout)
            throw;
        throw EngineError(ErrorCode::ConnectTimeout, u"Login timeout expired: "_qs + e.message());
    }
    if (origin_)
        stateAtStart_ = connectionState(db_.get());
    guardClientStatements(db_.get(), guard_);
    sqlite3_progress_handler(db_.get(), 1000, onProgress, this);
    sqlite3_commit_hook(db_.get(), onCommit, this);
    sqlite3_busy_handler(db_.get(), onBusy, this);
    deadline_ = {};
    live_ = LiveSessions::instance().add(instance_, service_.generation(), use_, db_.get());
}

Session::~Session() {
    live_.reset(); // nobody else uses the connection from here on
    releaseCursors();
    schemaVersionStatement_ = Statement();
    if (!origin_ || !db_)
        return;
    sqlite3_progress_handler(db_.get(), 0, nullptr, nullptr);
    sqlite3_commit_hook(db_.get(), nullptr, nullptr);
    sqlite3_busy_handler(db_.get(), nullptr, nullptr);
    sqlite3_set_authorizer(db_.get(), nullptr, nullptr);
    if (fitForAnotherSession())
        HandlePool::instance().give(std::move(*origin_), std::move(db_));
}

bool Session::fitForAnotherSession() {
    if (guard_.connectionChanged || !sqlite3_get_autocommit(db_.get()) ||
        sqlite3_next_stmt(db_.get(), nullptr) || !service_.isRunning())
        return false;
    try {
        return connectionState(db_.get()) == stateAtStart_;
    } catch (const EngineError&) {
        return false;
    }
}

void Session::checkLogin(const ConnectTarget& target) {
    LoginLookup found;
    {
        const PooledCatalog catalog(layout_.masterFile(), service_.generation(),
                                    deadline_.remainingMs());
        keepInstanceToOwner(layout_, *catalog, service_.generation());
        found = catalog->lookUpLogin(target.login, target.catalog);
    }
    if (!found.login || !verifyPassword(found.login->name, target.password, found.login->password))
        throw EngineError(ErrorCode::LoginFailed,
                          u"Login failed for user '"_qs + target.login + u"'."_qs);
    openDatabase(target.catalog.isEmpty() ? found.login->defaultDatabase : target.catalog,
                 found.database);
}

void Session::openDatabase(const QString& name, const std::optional<DatabaseEntry>& entry) {
    if (name.compare(kMaster, Qt::CaseInsensitive) == 0) {
        db_ = Database(layout_.masterFile(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        registerCollations(db_.get());
        databaseName_ = kMaster;
        return;
    }
    if (!entry)
        throw EngineError(ErrorCode::DatabaseMissing,
                          u"Cannot open database \""_qs + name +
                              u"\" requested by the login. The login failed."_qs);
    origin_ =
        HandleOrigin{entry->dataFile, FileIdentity::of(entry->dataFile), service_.generation()};
    if (std::optional<Database> kept = HandlePool::instance().take(*origin_)) {
        db_ = std::move(*kept);
    } else {
        db_ = openDatabaseFiles(*entry, SQLITE_OPEN_READWRITE, deadline_.remainingMs());
        // The first read takes the shared lock that every open connection holds, and that tells
        // a restore or a drop that the database is in use.
        db_.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
        flushCommitsTogether(db_.get(), entry->logFile);
    }
    lockRelease_ = &lockReleaseOf(entry->logFile);
    schemaGeneration_ = schemaGenerationOf(entry->dataFile);
    databaseName_ = entry->name;
}

// SQLite's own lock waits grow to 100 ms, far longer than another session's commit holds the
// database's write lock: concurrent writers would mostly sleep. The session waits for the next
// release of the lock by a commit of this process, which wakes it at once, but no longer than
// 50 microseconds, then longer and longer, up to a millisecond: a rollback, or a writer in
// another process, gives no signal. So until its deadline.
int Session::onBusy(void* session, int attempts) {
    auto* self = static_cast<Session*>(session);
    if (self->deadline_.expired() || self->use_->ended)
        return 0;
    const std::chrono::microseconds interval(std::min(50 << std::min(attempts, 5), 1000));
    if (self->lockRelease_)
        self->releasesSeen_ = self->lockRelease_->waitAfter(self->releasesSeen_, interval);
    else
        std::this_thread::sleep_for(interval);
    return 1;
}

int Session::onProgress(void* session) {
    const auto* self = static_cast<Session*>(session);
    return self->deadline_.expired() || self->use_->ended ? 1 : 0;
}

// Runs on the session's thread while the commit holds the database's write lock: a stop whose
// record was written before cannot have its files completed before this commit, so the commit is
// turned into a rollback (completing the files takes the write lock after the record is written).
int Session::onCommit(void* session) {
    return static_cast<Session*>(session)->service_.isRunning() ? 0 : 1;
}

void Session::failStopped() const {
    if (use_->endedIdle)
        throw EngineError(ErrorCode::ServiceStopped,
                          u"The connection to engine instance "_qs + instance_ +
                              u" was ended and its transaction rolled back: it held a write "
                              u"transaction without a statement for longer than the installation "
                              u"allows (IdleTransactionTimeout), while other sessions waited to "
                              u"write."_qs);
    const QString why = use_->programEnds
                            ? u"the server ends."_qs
                            : u"its service "_qs + engineServiceName(instance_) + u" stopped."_qs;
    throw EngineError(ErrorCode::ServiceStopped, u"The connection to engine instance "_qs +
                                                     instance_ + u" was ended: "_qs + why);
}

void Session::allowAdministration(bool allowed) {
    detail::Session::allowAdministration(allowed);
    guard_.administration = allowed;
}

void Session::beginFetch(int timeoutSeconds) {
    ++use_->uses;
    {
        const os::MutexLocker lock(use_->mutex);
        publishSchemaChange();
    }
    if (use_->ended || (!(serviceCheckedAtCommit_ && inTransaction()) && !service_.isRunning()))
        failStopped();
    // The busy handler waits for locks until this deadline.
    deadline_ = Deadline::in(timeoutSeconds);
}

void Session::beginStatement(int timeoutSeconds) {
    beginFetch(timeoutSeconds);
    settleCursors();
}

std::shared_ptr<detail::Cursor> Session::compile(const QString& text) {
    checkStatements(statementsOf(text), TextUse::ReadOne);
    return compileCursor(text);
}

std::shared_ptr<Cursor> Session::compileCursor(const QString& text) {
    qsizetype offset = 0;
    auto cursor = std::make_shared<Cursor>(db_.get(), use_, text.toUtf8(), offset);
    if (cursor->isEmpty())
        statementEmpty();
    track(cursor);
    return cursor;
}

qint64 Session::execute(const QString& text, const QVariantList& parameters,
                        std::shared_ptr<detail::Cursor>* prepared) {
    checkStatements(statementsOf(text), TextUse::RunAll);
    if (const std::optional<AdminStatement> statement = parseAdminStatement(text)) {
        carryOut(*statement, layout_, deadline_);
        return 0;
    }
    if (!prepared && statementsKept_)
        prepared = keptCursor(text);
    // Also when a later statement of the text fails after one that changed the schema.
    const auto publish = qScopeGuard([this] {
        const os::MutexLocker lock(use_->mutex);
        publishSchemaChange();
    });
    const QByteArray utf8 = text.toUtf8();
    qsizetype offset = 0;
    qint64 changed = 0;
    if (prepared) {
        if (!*prepared || (*prepared)->released())
            *prepared = compileCursor(text);
        auto& cursor = static_cast<Cursor&>(**prepared);
        cursor.bind(parameters);
        changed += cursor.run(*this);
        // Statements after the first are compiled each time.
        offset = cursor.textEnd();
    }
    bool ranOne = prepared != nullptr;
    while (offset < utf8.size()) {
        Cursor cursor(db_.get(), use_, utf8, offset);
        if (cursor.isEmpty())
            break;
        cursor.bind(parameters);
        changed += cursor.run(*this);
        ranOne = true;
    }
    // Text without a statement runs nothing: a failure, as it is when prepared.
    if (!ranOne)
        statementEmpty();
    return changed;
}

bool Session::inTransaction() const {
    const os::MutexLocker lock(use_->mutex);
    return db_ && !sqlite3_get_autocommit(db_.get());
}

std::function<void()> Session::commitBeforeDurable() {
    FlushDeferral deferral;
    execute(QStringLiteral("COMMIT"), {});
    SharedFlush* const flush = deferral.flush();
    if (!flush)
        return [] {};
    return [flush] {
        if (flush->flushWritten() != 0)
            throw EngineError(errorCodeOf(SQLITE_IOERR_FSYNC),
                              QString::fromUtf8(sqlite3_errstr(SQLITE_IOERR_FSYNC)));
    };
}

QString Session::sharedWriter() const {
    if (!origin_ || inTransaction() || guard_.connectionChanged)
        return {};
    return origin_->path;
}

qint64 Session::lastInsertion() const {
    const os::MutexLocker lock(use_->mutex);
    return db_ ? sqlite3_last_insert_rowid(db_.get()) : 0;
}

void Session::setLastInsertion(qint64 rowId) {
    const os::MutexLocker lock(use_->mutex);
    if (db_)
        sqlite3_set_last_insert_rowid(db_.get(), rowId);
}

bool Session::isLoneDataChange(const QString& text) {
    return sqlite::isLoneDataChange(db_.get(), text.toUtf8());
}

void Session::publishSchemaChange() {
    if (guard_.temporarySchemaChanged)
        ++ownSchemaChanges_;
    if (!db_ || !sqlite3_get_autocommit(db_.get()))
        return;
    guard_.temporarySchemaChanged = false;
    if (std::exchange(guard_.schemaChanged, false) && schemaGeneration_)
        ++*schemaGeneration_;
}

SchemaStamp Session::schemaStamp() {
    const os::MutexLocker lock(use_->mutex);
    if (!use_->ended && db_) {
        publishSchemaChange();
        noteSchemaVersion();
    }
    return {serial_, schemaGeneration_ ? schemaGeneration_->load() : 0, ownSchemaChanges_};
}

void Session::noteSchemaVersion() {
    const bool inTransaction = !sqlite3_get_autocommit(db_.get());
    unsigned dataVersion = 0;
    sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_DATA_VERSION, &dataVersion);
    const bool look = inTransaction || stampedInTransaction_ || dataVersion != dataVersion_;
    stampedInTransaction_ = inTransaction;
    dataVersion_ = dataVersion;
    if (!look)
        return;
    if (!schemaVersionStatement_)
        schemaVersionStatement_ = Statement(db_.get(), QStringLiteral("PRAGMA schema_version"));
    {
        const StatementUse version(schemaVersionStatement_);
        const qint64 now = version->step() ? sqlite3_column_int64(version->get(), 0) : 0;
        if (now != std::exchange(schemaVersion_, now))
            ++ownSchemaChanges_;
    }
    // Reading may have shown SQLite the latest changes, which it counts.
    sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_DATA_VERSION, &dataVersion_);
}

std::shared_ptr<detail::Cursor>* Session::keptCursor(const QString& text) {
    // A connection that keeps statements runs the same few: many texts mean texts that change.
    constexpr std::size_t kMostKept = 64;
    if (kept_.size() >= kMostKept && !kept_.contains(text))
        kept_.clear();
    return &kept_[text];
}

void Session::fail(int rc) const {
    if (use_->ended || rc == SQLITE_CONSTRAINT_COMMITHOOK)
        failStopped();
    if (rc == SQLITE_INTERRUPT || ((rc & 0xff) == SQLITE_BUSY && deadline_.expired()))
        throwTimeout();
    throwError(db_.get(), rc);
}

} // namespace engine::sqlite
