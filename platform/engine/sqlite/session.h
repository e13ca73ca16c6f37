// An open connection to one database of an instance, over an SQLite connection: the login checked,
// the service watched, the statement time limit enforced, the administration statements carried
// out. Used by the thread of its connection. The SQLite connections to the master catalog and to
// databases other than master come from the process's pool of idle connections when it has one and
// go back to it when they are fit for another session.
//
// A stop of the service ends the session from whichever thread sees it (live_sessions.h): a
// running statement is interrupted, open results and the open transaction are given up, and every
// later statement fails with ServiceStopped. No change commits once the service's record says it
// stopped.
#pragma once

#include "engine/deadline.h"
#include "engine/detail/session.h"
#include "engine/sqlite/catalog.h"
#include "engine/sqlite/client_guard.h"
#include "engine/sqlite/connect_target.h"
#include "engine/sqlite/handle.h"
#include "engine/sqlite/handle_pool.h"
#include "engine/sqlite/handle_use.h"
#include "engine/sqlite/live_sessions.h"
#include "engine/sqlite/lock_release.h"
#include "engine/sqlite/schema_generation.h"
#include "os/service_manager.h"

#include <QVariantList>
#include <memory>
#include <optional>
#include <unordered_map>

namespace engine::sqlite {

class Cursor;

class Session final : public detail::Session {
public:
    // Connects within connectTimeoutSeconds (0: no limit). Throws EngineError.
    Session(const ConnectTarget& target, int connectTimeoutSeconds);
    ~Session() override;

    // Open cursors are read to their end, so that they hold no snapshot that a write would
    // conflict with.
    void allowAdministration(bool allowed) override;
    void beginStatement(int timeoutSeconds) override;
    void beginFetch(int timeoutSeconds) override;
    std::shared_ptr<detail::Cursor> compile(const QString& text) override;
    qint64 execute(const QString& text, const QVariantList& parameters,
                   std::shared_ptr<detail::Cursor>* prepared = nullptr) override;
    bool inTransaction() const override;
    // The commit's flush is left to the call returned (shared_flush.h).
    std::function<void()> commitBeforeDurable() override;
    // The database's data file, while the session holds nothing of its own that a request on
    // another connection would miss.
    QString sharedWriter() const override;
    bool isLoneDataChange(const QString& text) override;
    qint64 lastInsertion() const override;
    void setLastInsertion(qint64 rowId) override;
    // Without a statement, unless the session is in a transaction or has just left one (whose
    // snapshot may have hidden another session's change), or SQLite saw the database change
    // since the last stamp: the schema's version is then read.
    SchemaStamp schemaStamp() override;
    // Tells the other sessions of the process of a change of the schema that a statement of this
    // session made, once it is committed or rolled back. The caller holds use_->mutex.
    void publishSchemaChange();

    // Throws the EngineError of a failed step: a statement interrupted at its time limit fails
    // with Timeout, one interrupted or refused its commit by a stop of the service with
    // ServiceStopped.
    [[noreturn]] void fail(int rc) const;
    // Throws the EngineError of a session whose service has stopped.
    [[noreturn]] void failStopped() const;

private:
    static int onBusy(void* session, int attempts);
    static int onProgress(void* session);
    static int onCommit(void* session);
    void checkLogin(const ConnectTarget& target);
    void openDatabase(const QString& name, const std::optional<DatabaseEntry>& entry);
    // Whether the connection can serve another session as it is: nothing left open, and its state
    // the one the session began with.
    bool fitForAnotherSession();
    // Counts a change of the schema that SQLite saw since the last stamp.
    void noteSchemaVersion();
    std::shared_ptr<Cursor> compileCursor(const QString& text);
    // The slot of the kept statement of text (keepStatements()).
    std::shared_ptr<detail::Cursor>* keptCursor(const QString& text);

    QString instance_;
    InstanceLayout layout_;
    os::ServiceWatch service_;
    Database db_;
    // Where db_ goes back to the pool; empty for a connection that is not kept.
    std::optional<HandleOrigin> origin_;
    ClientGuard guard_;
    QByteArray stateAtStart_; // connection_state.h, of a connection that is kept
    Deadline deadline_;
    // Shared with the cursors, and with whoever ends the session at a stop while it is live.
    std::shared_ptr<HandleUse> use_ = std::make_shared<HandleUse>();
    std::unique_ptr<LiveSessions::Registration> live_;
    // The releases of the database's write lock that a wait for it wakes on; none for the
    // catalog, which the engine's own statements write.
    LockRelease* lockRelease_ = nullptr;
    // The statements kept by their text; released with the session's other cursors.
    std::unordered_map<QString, std::shared_ptr<detail::Cursor>> kept_;
    quint64 releasesSeen_ = 0;
    // The database's counter of the process's changes of its schema; none for the catalog.
    std::shared_ptr<SchemaGeneration> schemaGeneration_;
    quint64 ownSchemaChanges_ = 0;
    // What the last stamp found: SQLite's count of the changes of the database it saw, the
    // schema's version when it was read, whether the session was in a transaction.
    unsigned dataVersion_ = 0;
    qint64 schemaVersion_ = -1;
    bool stampedInTransaction_ = false;
    // Compiled at its first use; given up before the connection goes back to the pool.
    Statement schemaVersionStatement_;
};

} // namespace engine::sqlite
