#include "appserver/apply_updates.h"

#include "appserver/field_values.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/engine_error.h"
#include "engine/query.h"

#include <exception>
#include <vector>

namespace appserver {
namespace {

using remote::DeltaRecord;
using remote::PacketField;
using remote::UpdateStatus;

const QString kNotFound = QStringLiteral("Record not found or changed by another user");

// The table a delta writes to and, per field of the delta, its column there (empty: a computed
// field or one of another table, never written).
struct Target {
    QString table;
    // Runs parallel to the delta's fields: the same index serves the field, its column and its old
    // and new values.
    QStringList columns;
};

// Doubling inner quotes keeps any name a single identifier: a"b becomes "a""b".
QString quoted(const QString& identifier) {
    QString text = identifier;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The first field that names a table decides. With origins "", "ORDERS", "CUSTOMERS" and "orders"
// the target is ORDERS, and only the second and fourth fields get a column.
Target resolveTarget(const QList<PacketField>& fields) {
    Target target;
    for (const PacketField& f : fields) {
        if (!f.originTable.isEmpty() && target.table.isEmpty())
            target.table = f.originTable;
    }
    if (target.table.isEmpty())
        throw os::Error(QStringLiteral("Unable to resolve the table of the data: no field names "
                                       "the table it comes from."));
    for (const PacketField& f : fields) {
        const bool ours = f.originTable.compare(target.table, Qt::CaseInsensitive) == 0;
        // A field of the table without an origin column is taken to have the column's name itself.
        target.columns << (ours ? (f.originColumn.isEmpty() ? f.name : f.originColumn) : QString());
    }
    return target;
}

struct Statement {
    QString text;
    QVariantList parameters;

    // Placeholders are numbered by position in parameters, so the first call returns "?1" and the
    // second "?2". The pieces can then be joined in any order without mixing up values.
    QString bind(const QVariant& value) {
        parameters << value;
        return QLatin1Char('?') + QString::number(parameters.size());
    }
};

// Treats a value that was not supplied like an explicit null; written() does tell the two apart.
bool isNull(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

// "WHERE k1 = ?n AND k2 IS NULL" over the key-flagged fields, with the values the client read.
QString whereKey(Statement& s, const Target& target, const QList<PacketField>& fields,
                 const QVariantList& oldValues) {
    QStringList tests;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (!(fields[i].flags & remote::ProviderFlag::InKey) || target.columns[i].isEmpty())
            continue;
        const QVariant old = oldValues.value(i);
        // In SQL "= NULL" is never true, so a null key needs IS NULL and binds no parameter. A
        // value missing from oldValues counts as null here.
        tests << (isNull(old) ? quoted(target.columns[i]) + QLatin1String(" IS NULL")
                              : quoted(target.columns[i]) + QLatin1String(" = ") +
                                    s.bind(storedValue(fields[i], old)));
    }
    // Without this stop, a DELETE or UPDATE would have no condition and reach every row of the
    // table.
    if (tests.isEmpty())
        throw os::Error(QStringLiteral("Unable to find record. No key specified."));
    return QLatin1String(" WHERE ") + tests.join(QLatin1String(" AND "));
}

bool written(const Target& target, const QList<PacketField>& fields, const QVariantList& values,
             qsizetype i) {
    // An invalid new value means the field was not assigned and its column is left alone; an
    // explicit null is valid and is written as NULL.
    return !target.columns[i].isEmpty() && (fields[i].flags & remote::ProviderFlag::InUpdate) &&
           values.value(i).isValid();
}

// Empty text when the record changes nothing.
Statement statementFor(const Target& target, const QList<PacketField>& fields,
                       const DeltaRecord& record) {
    Statement s;
    const QString table = quoted(target.table);
    if (record.status == UpdateStatus::Deleted) {
        s.text = QLatin1String("DELETE FROM ") + table;
        s.text += whereKey(s, target, fields, record.oldValues);
        return s;
    }
    QStringList columns, values;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (written(target, fields, record.newValues, i)) {
            columns << quoted(target.columns[i]);
            values << s.bind(storedValue(fields[i], record.newValues[i]));
        }
    }
    if (record.status == UpdateStatus::Inserted) {
        // An insertion without assigned fields still has to create a row, and an empty column list
        // is not valid SQL, hence DEFAULT VALUES.
        s.text = columns.isEmpty()
                     ? QLatin1String("INSERT INTO ") + table + QLatin1String(" DEFAULT VALUES")
                     : QLatin1String("INSERT INTO ") + table + QLatin1String(" (") +
                           columns.join(QLatin1String(", ")) + QLatin1String(") VALUES (") +
                           values.join(QLatin1String(", ")) + QLatin1Char(')');
        return s;
    }
    // Without columns the SET list would be empty; apply() takes the empty text as nothing to do,
    // so the key is not checked either.
    if (columns.isEmpty())
        return {};
    QStringList sets;
    for (qsizetype i = 0; i < columns.size(); ++i)
        sets << columns[i] + QLatin1String(" = ") + values[i];
    s.text =
        QLatin1String("UPDATE ") + table + QLatin1String(" SET ") + sets.join(QLatin1String(", "));
    // Key values are bound after the new ones: two changed columns and one key give SET "A" = ?1,
    // "B" = ?2 WHERE "ID" = ?3. The key uses old values, so a record may change its own key.
    s.text += whereKey(s, target, fields, record.oldValues);
    return s;
}

// The statements of a delta, made before anything runs (on the session's thread, when the delta
// goes to the shared writer); a record's statement that cannot be made is its failure.
struct Plan {
    explicit Plan(const remote::Delta& delta)
        : target(resolveTarget(delta.fields)) {
        for (const DeltaRecord& record : delta.records) {
            try {
                statements.push_back(statementFor(target, delta.fields, record));
                refusals.emplace_back();
            } catch (const os::Error&) {
                statements.emplace_back();
                refusals.push_back(std::current_exception());
            }
        }
    }

    Target target;
    std::vector<Statement> statements;
    std::vector<std::exception_ptr> refusals;
};

class Resolver {
public:
    Resolver(engine::Connection& connection, const remote::Delta& delta, const Plan& plan,
             int timeout)
        : connection_(connection)
        , delta_(delta)
        , plan_(plan)
        , timeout_(timeout) {}

    // Applies one record inside a savepoint, so that a failing record leaves nothing behind.
    void apply(qsizetype index) {
        if (!hasChange(index))
            return;
        connection_.execute(QStringLiteral("SAVEPOINT apply_record"));
        try {
            runRecord(index);
        } catch (...) {
            connection_.execute(QStringLiteral("ROLLBACK TO apply_record"));
            connection_.execute(QStringLiteral("RELEASE apply_record"));
            throw;
        }
        connection_.execute(QStringLiteral("RELEASE apply_record"));
    }

    // Applies one record without a savepoint: a failing record may leave part of its change
    // behind, for the caller to undo.
    void applyBare(qsizetype index) {
        if (hasChange(index))
            runRecord(index);
    }

    // The row the record's key finds now, empty when there is none (or no key to look by). An
    // insertion's key is in its new values: a row that holds it already made the insertion fail.
    QVariantList currentValues(const DeltaRecord& record) {
        const bool inserted = record.status == UpdateStatus::Inserted;
        const QVariantList& keyValues = inserted ? record.newValues : record.oldValues;
        if (inserted && !assignsEveryKey(record.newValues))
            return {};
        Statement s;
        QStringList columns;
        for (const QString& column : plan_.target.columns)
            columns << (column.isEmpty() ? QStringLiteral("NULL") : quoted(column));
        try {
            s.text = QLatin1String("SELECT ") + columns.join(QLatin1String(", ")) +
                     QLatin1String(" FROM ") + quoted(plan_.target.table) +
                     whereKey(s, plan_.target, delta_.fields, keyValues);
            engine::Query query(connection_);
            query.setCommandTimeout(timeout_);
            query.setSql(s.text);
            query.setParameters(s.parameters);
            query.open();
            QVariantList values;
            TextRoom room;
            for (int c = 0; !query.eof() && c < query.fieldCount(); ++c)
                values << toVariant(fieldValue(delta_.fields[c].type, query.view(c), room));
            return values;
        } catch (const os::Error&) {
            return {};
        }
    }

private:
    // Whether values give every key field a value (an insertion may leave its key to the table).
    bool assignsEveryKey(const QVariantList& values) const {
        for (qsizetype i = 0; i < delta_.fields.size(); ++i) {
            if ((delta_.fields[i].flags & remote::ProviderFlag::InKey) &&
                !values.value(i).isValid())
                return false;
        }
        return true;
    }

    // Whether the record changes anything; throws the failure found when its statement was made.
    bool hasChange(qsizetype index) const {
        if (plan_.refusals[index])
            std::rethrow_exception(plan_.refusals[index]);
        return !plan_.statements[index].text.isEmpty();
    }

    void runRecord(qsizetype index) {
        const qint64 changed = run(plan_.statements[index]);
        if (delta_.records[index].status != UpdateStatus::Inserted && changed != 1)
            throw os::Error(changed == 0 ? kNotFound
                                         : QStringLiteral("Too many records changed: the key "
                                                          "matches %1 rows")
                                               .arg(changed));
    }

    qint64 run(const Statement& s) {
        engine::Command command(connection_);
        command.setCommandTimeout(timeout_);
        command.setCommandText(s.text);
        command.setParameters(s.parameters);
        return command.execute();
    }

    engine::Connection& connection_;
    const remote::Delta& delta_;
    const Plan& plan_;
    int timeout_;
};

ApplyFailure failureOf(int record, const os::Error& error) {
    ApplyFailure f;
    f.record = record;
    f.message = error.message();
    // Only engine errors carry a code; the errors thrown in this file, such as kNotFound, leave
    // the field at its initial value.
    if (const auto* engineError = dynamic_cast<const engine::EngineError*>(&error))
        f.code = static_cast<int>(engineError->code());
    return f;
}

// The transaction of one apply: a transaction of its own, or, inside one that the client opened
// (with DOSQL), a savepoint of it, so that the client's commit or rollback decides.
class ApplyTransaction {
public:
    explicit ApplyTransaction(engine::Connection& connection)
        : connection_(connection)
        , nested_(connection.inTransaction()) {
        connection_.execute(nested_ ? QStringLiteral("SAVEPOINT apply_delta")
                                    : QStringLiteral("BEGIN IMMEDIATE"));
    }

    void commit() {
        if (nested_)
            connection_.execute(QStringLiteral("RELEASE apply_delta"));
        else
            connection_.commit();
    }
    void rollback() {
        if (!nested_) {
            connection_.rollback();
            return;
        }
        connection_.execute(QStringLiteral("ROLLBACK TO apply_delta"));
        connection_.execute(QStringLiteral("RELEASE apply_delta"));
    }

private:
    engine::Connection& connection_;
    const bool nested_;
};

// Deltas of more records run in a transaction of their own, not in a shared one whose other
// requests would wait for them.
constexpr qsizetype kSharedRecords = 64;

// Applies the delta's records through connection; rolledBack asks for every change to be undone.
ApplyResult applyRecords(engine::Connection& connection, const remote::Delta& delta,
                         const Plan& plan, int maxErrors, int commandTimeout) {
    ApplyResult result;
    Resolver resolver(connection, delta, plan, commandTimeout);
    for (qsizetype i = 0; i < delta.records.size(); ++i) {
        try {
            resolver.apply(i);
        } catch (const os::Error& error) {
            ApplyFailure failure = failureOf(static_cast<int>(i), error);
            failure.currentValues = resolver.currentValues(delta.records[i]);
            result.failures << failure;
        }
        if (maxErrors >= 0 && result.failures.size() > maxErrors) {
            result.rolledBack = true;
            break;
        }
    }
    return result;
}

// Whether a delta of one record applied through the shared writer without a savepoint of its
// own, which the request's savepoint makes needless: a record that fails is undone with its
// request, and false sends it the usual way, which reports its failure and the row it finds.
bool appliedAsSoleRecord(engine::Connection& connection, const remote::Delta& delta,
                         const Plan& plan, int commandTimeout) {
    if (delta.records.size() != 1)
        return false;
    bool applied = false;
    const bool shared = connection.runShared([&](engine::Connection& through) {
        try {
            Resolver(through, delta, plan, commandTimeout).applyBare(0);
            applied = true;
        } catch (const os::Error&) {
        }
        return applied;
    });
    return shared && applied;
}

} // namespace

ApplyResult applyDelta(engine::Connection& connection, const remote::Delta& delta, int maxErrors,
                       int commandTimeout) {
    if (delta.records.isEmpty())
        return {};
    const Plan plan(delta);
    ApplyResult result;
    const auto apply = [&](engine::Connection& through) {
        result = applyRecords(through, delta, plan, maxErrors, commandTimeout);
        return !result.rolledBack;
    };
    if (appliedAsSoleRecord(connection, delta, plan, commandTimeout))
        return result;
    if (delta.records.size() <= kSharedRecords && connection.runShared(apply))
        return result;
    ApplyTransaction transaction(connection);
    try {
        apply(connection) ? transaction.commit() : transaction.rollback();
    } catch (...) {
        transaction.rollback();
        throw;
    }
    return result;
}

QVariant failuresToVariant(const QList<ApplyFailure>& failures) {
    // No failures are reported as a null value, not as an empty list.
    if (failures.isEmpty())
        return QVariant::fromValue(nullptr);
    QVariantList list;
    for (const ApplyFailure& f : failures) {
        // The record number is the zero-based position in the delta, by which the receiver can
        // match a failure to its record.
        list << QVariantMap{{QStringLiteral("record"), f.record},
                            {QStringLiteral("message"), f.message},
                            {QStringLiteral("code"), f.code},
                            {QStringLiteral("current"), f.currentValues.isEmpty()
                                                            ? QVariant::fromValue(nullptr)
                                                            : QVariant(f.currentValues)}};
    }
    return list;
}

} // namespace appserver
