// The field list of a prepared statement: names, types and sizes from the statement's
// description, and the origin, nullability and key of each column that comes from a table, looked
// up in pg_catalog once per table and kept for the session. Used by the thread of its connection.
#pragma once

#include "engine/detail/declared_field.h"
#include "engine/field.h"
#include "engine/postgres/binary_values.h"
#include "engine/postgres/link.h"

#include <QHash>
#include <QList>
#include <QString>
#include <libpq-fe.h>

namespace engine::postgres {

// How a result column's text becomes a value of the row buffer. A ZonedDateTime (timestamptz)
// becomes the text of the local date and time (zoned_time.h).
enum class ValueForm { Integer, Float, Boolean, Blob, Text, ZonedDateTime };

struct Description {
    QList<Field> fields;
    QList<ValueForm> forms;
    // The binary form of every column, when each has one; empty when the rows are read as text.
    QList<BinaryForm> binaryForms;
};

class TableCatalog {
public:
    // Describes the columns of a statement description (PQdescribePrepared's result); the
    // tables it names are looked up over link, which must be idle.
    Description describe(Link& link, const PGresult* description);
    // Forgets every table: their declarations may have changed.
    void clear() { tables_.clear(); }

private:
    struct Column {
        QString name;
        bool notNull = false;
        bool primaryKey = false;
        std::optional<detail::DeclaredField> declared; // by SQL Server's type, where known
    };
    struct Table {
        QString name;
        QHash<int, Column> columns; // by attribute number
    };
    const Table& table(Link& link, Oid oid);

    QHash<Oid, Table> tables_;
};

} // namespace engine::postgres
