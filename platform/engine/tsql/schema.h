// What the translator knows of a database: its tables and views with their columns, each with
// SQL Server's type. Built by whoever reads the engine's catalog; read-only once built, so any
// number of threads may share one.
#pragma once

#include "engine/tsql/sql_type.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace tsql {

struct ColumnInfo {
    QString name;
    SqlType type;
    bool notNull = false;
    bool identity = false;
    bool primaryKey = false;
    qint64 identitySeed = 1; // the first value of an identity column
};

// An index made by CREATE UNIQUE INDEX (not the index of a key or a UNIQUE constraint).
struct UniqueIndexInfo {
    QString name;
    QStringList columns; // in the index's order
};

struct TableInfo {
    QString name;
    bool view = false;
    std::vector<ColumnInfo> columns;

    // The column of that name, whatever its case; null when there is none.
    const ColumnInfo* column(const QString& name) const;
    bool hasIdentity() const;
};

// A variable of a batch: statements that name it read the value bound as its parameter.
struct VariableInfo {
    QString name; // with its @
    SqlType type;
    int parameter = 0; // from 1
};

class Schema {
public:
    // Adds the table, or replaces the one of its name.
    void add(TableInfo table);
    void remove(const QString& name);
    // The table or view of that name, whatever its case; null when there is none.
    const TableInfo* table(const QString& name) const;

    // The indexes made by CREATE UNIQUE INDEX on a table, known where the engine's failures
    // name a duplicate's columns but not its index.
    void addUniqueIndex(const QString& table, UniqueIndexInfo index);
    std::vector<UniqueIndexInfo> uniqueIndexes(const QString& table) const;

    // Adds the variable, or replaces the one of its name.
    void declare(VariableInfo variable);
    // The variable of that name, whatever its case; null when there is none.
    const VariableInfo* variable(const QString& name) const;

private:
    QHash<QString, std::shared_ptr<const TableInfo>> tables_;
    QHash<QString, VariableInfo> variables_;
    QHash<QString, std::vector<UniqueIndexInfo>> uniqueIndexes_; // by the table's name, lower case
};

} // namespace tsql
