// What the batch interpreter asks of the engine a session runs on: the schema its statements
// resolve against, the engine's text for a resolved statement, and the running of that text with
// the batch's variables bound as parameters. One implementation per engine; used by the session's
// thread.
#pragma once

#include "engine/tsql/schema.h"
#include "engine/tsql/syntax.h"

#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

namespace tsql {

class BatchEngine {
public:
    virtual ~BatchEngine() = default;

    // The database's schema as it is now, and a number that changes whenever it does.
    virtual const Schema& schema() = 0;
    virtual qint64 schemaVersion() = 0;
    // The engine's statements that carry out a resolved statement, in their order.
    virtual QStringList write(const Statement& statement) = 0;

    // Runs the engine's statement with parameters ?1, ?2... bound to the values; returns the rows
    // it changed. Throws os::Error with SQL Server's words where the engine's differ.
    virtual qint64 execute(const QString& sql, const QVariantList& parameters) = 0;
    // Runs a query and returns its rows: a condition, a value for a variable.
    virtual std::vector<QVariantList> values(const QString& sql,
                                             const QVariantList& parameters) = 0;
    // Runs a query whose rows are a result of the batch for the client; returns how many rows
    // it has.
    virtual qint64 result(const QString& sql, const QVariantList& parameters) = 0;

    // The last identity the table gave (none before its first row), and the highest value its
    // identity column holds (none when it is empty).
    struct IdentityState {
        std::optional<qint64> current;
        std::optional<qint64> highest;
    };
    virtual IdentityState identity(const TableInfo& table, const ColumnInfo& column) = 0;
    // The table's next row takes value + 1 when it has had rows, value itself when it has had
    // none since it was made or truncated.
    virtual void reseed(const TableInfo& table, qint64 value) = 0;

    // The stored procedures, kept in the database: the definition of the one of that name
    // (whatever its case), none when there is none.
    virtual std::optional<QString> procedure(const QString& name) = 0;
    // Keeps a new procedure (false when one of that name exists) or, with replace, a changed one
    // (false when there is none).
    virtual bool storeProcedure(const QString& name, const QString& definition, bool replace) = 0;
    // False when there is none of that name.
    virtual bool dropProcedure(const QString& name) = 0;
    // Gives the table, or its column when one is named, the new name.
    virtual void rename(const TableInfo& table, const QString& column, const QString& name) = 0;
    // A result for the client of one text column and these rows; returns how many there are.
    virtual qint64 textResult(const QString& column, const QStringList& rows) = 0;

    // The session's transaction, and savepoints inside it.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual void savepoint(const QString& name) = 0;
    virtual void rollbackTo(const QString& name) = 0;
};

} // namespace tsql
