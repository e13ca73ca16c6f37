#include "engine/postgres/fields.h"

#include "engine/postgres/parameters.h"

namespace engine::postgres {
namespace {

// The size is in bytes for numbers, booleans and dates, in characters for char(n) and varchar(n),
// and 0 where no length is known.
struct TypeOfColumn {
    FieldType type;
    int size;
    ValueForm form;
};

// PostgreSQL's type oids (pg_type.dat) of the types the engine reads other than as text.
TypeOfColumn typeOf(Oid type, int modifier) {
    switch (type) {
    case 16: // bool
        return {FieldType::Boolean, 1, ValueForm::Boolean};
    case 20: // int8
        return {FieldType::Integer, 8, ValueForm::Integer};
    case 21: // int2
        return {FieldType::Integer, 2, ValueForm::Integer};
    case 23: // int4
    case 26: // oid
        return {FieldType::Integer, 4, ValueForm::Integer};
    case 700: // float4
        return {FieldType::Float, 4, ValueForm::Float};
    case 701:  // float8
    case 1700: // numeric
        return {FieldType::Float, 8, ValueForm::Float};
    case 1082: // date
    case 1083: // time
    case 1114: // timestamp
    case 1266: // timetz
        return {FieldType::DateTime, 8, ValueForm::Text};
    case 1184: // timestamptz
        return {FieldType::DateTime, 8, ValueForm::ZonedDateTime};
    case 17: // bytea
        return {FieldType::Blob, 0, ValueForm::Blob};
    case 1042: // char(n)
    case 1043: // varchar(n): the modifier is the length plus the 4 bytes of a header
        return {FieldType::Text, modifier >= 4 ? modifier - 4 : 0, ValueForm::Text};
    default:
        return {FieldType::Text, 0, ValueForm::Text};
    }
}

// The comment of a column made through the translator of SQL Server's dialect names its SQL
// Server type ("tsql:money"), which PostgreSQL's own type does not tell.
const char* const kTableQuery =
    "SELECT c.relname, a.attnum, a.attname, a.attnotnull, "
    "EXISTS (SELECT 1 FROM pg_catalog.pg_index i WHERE i.indrelid = c.oid AND i.indisprimary "
    "AND a.attnum = ANY (i.indkey)), "
    "substring(pg_catalog.col_description(c.oid, a.attnum) FROM '^tsql:(.*)$') "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
    "WHERE c.oid = $1 AND a.attnum > 0 AND NOT a.attisdropped";

} // namespace

const TableCatalog::Table& TableCatalog::table(Link& link, Oid oid) {
    if (const auto found = tables_.constFind(oid); found != tables_.cend())
        return found.value();
    link.sendQuery(kTableQuery, Parameters({QVariant(qint64(oid))}, 1));
    const Result result = link.only();
    Table table;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        const auto text = [&](int column) {
            return QString::fromUtf8(PQgetvalue(result.get(), row, column));
        };
        table.name = text(0);
        table.columns.insert(text(1).toInt(),
                             Column{text(2), text(3) == u"t"_qs, text(4) == u"t"_qs,
                                    detail::declaredField(text(5))});
    }
    return tables_.insert(oid, table).value();
}

Description TableCatalog::describe(Link& link, const PGresult* description) {
    Description d;
    bool binary = true;
    for (int c = 0; c < PQnfields(description); ++c) {
        const TypeOfColumn type = typeOf(PQftype(description, c), PQfmod(description, c));
        const std::optional<BinaryForm> binaryForm = binaryFormOf(PQftype(description, c));
        binary = binary && binaryForm;
        if (binary)
            d.binaryForms.append(*binaryForm);
        Field f;
        f.name = QString::fromUtf8(PQfname(description, c));
        f.type = type.type;
        f.size = type.size;
        if (const Oid origin = PQftable(description, c); origin != InvalidOid) {
            const Table& t = table(link, origin);
            const auto column = t.columns.constFind(PQftablecol(description, c));
            if (column != t.columns.cend()) {
                f.originTable = t.name;
                f.originColumn = column->name;
                f.nullable = !column->notNull;
                f.primaryKey = column->primaryKey;
                if (column->declared)
                    detail::setFieldType(f, *column->declared);
            }
        }
        d.fields.append(f);
        d.forms.append(type.form);
    }
    if (!binary)
        d.binaryForms.clear();
    return d;
}

} // namespace engine::postgres
