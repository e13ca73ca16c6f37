// The batch interpreter: runs the flow of a batch of SQL Server's dialect on a session's engine,
// statement by statement, with the batch's variables bound as parameters, never written into the
// text. What a session keeps from one batch to the next (its transaction count, its options)
// lives in a BatchSession that outlasts the batches. Used by the session's thread.
#pragma once

#include "engine/tsql/batch_engine.h"
#include "engine/tsql/batch_reader.h"
#include "engine/tsql/batch_syntax.h"
#include "engine/tsql/sql_error.h"

#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tsql {

// How far one run of a batch may go.
namespace BatchLimit {
constexpr int LoopIterations = 100000; // of every WHILE of the batch together
} // namespace BatchLimit

// What a statement of a batch (or the values a step needs, as a SELECT) is written as for the
// engine, for the schema it was written against.
struct WrittenPiece {
    qint64 schemaVersion = -1;
    QString identityInsert; // the session's table with IDENTITY_INSERT ON when written
    QStringList sql;
    bool result = false;        // a SELECT whose rows go to the client
    bool changesSchema = false; // a definition, which the statements after it see
    std::vector<int> targets;   // SELECT @v = ...: the variables, in the items' order
    QStringList madeGlobal;     // the global temporary tables it makes
    QStringList droppedGlobal;  // and those it drops
};

// What a session carries from one batch to the next.
struct BatchSession {
    // @@TRANCOUNT: BEGIN TRANSACTION counts up, COMMIT down; the engine's transaction is open
    // while it is above 0.
    int tranCount = 0;
    QString transactionName; // of the outermost BEGIN TRANSACTION, if it named one
    QStringList savepoints;  // SAVE TRANSACTION's names, the latest last
    bool xactAbort = false;
    bool noCount = false;
    QString identityInsert; // the table SET IDENTITY_INSERT ... ON names, if any
    // The global temporary tables (##t) the session made, which end with it.
    QStringList globalTables;
    // The translations of the texts it ran (batches, procedures), by text, then by piece.
    std::map<QString, std::map<int, WrittenPiece>> written;
};

struct BatchOutcome {
    QStringList messages;          // PRINT and RAISERROR of severity 10 or less, in order
    std::optional<SqlError> error; // the first failure; the batch may have gone on after it
    int results = 0;               // the client results the engine was given
};

class BatchInterpreter {
public:
    // expired: whether the batch's time limit has passed, asked before every step.
    BatchInterpreter(BatchEngine& engine, BatchSession& session, std::function<bool()> expired);

    // Reads the whole text, then runs it. A fault of syntax or of names, a conversion that
    // fails, XACT_ABORT and the limits end the batch; any other failure of a statement ends that
    // statement only, as SQL Server does. Never throws for what the batch does; throws SqlError
    // for a text that cannot be read.
    BatchOutcome run(const QString& text);

private:
    class Run;

    BatchEngine& engine_;
    BatchSession& session_;
    std::function<bool()> expired_;
};

} // namespace tsql
