#include "engine/tsql/postgres_writer.h"

#include "engine/tsql/postgres_functions.h"
#include "engine/tsql/schema.h"

namespace tsql {
namespace {

const QString kCommentPrefix = QStringLiteral("tsql:");

QString schemaFunction(const QString& name) {
    return kFunctionSchema + u'.' + name;
}

// The tables and views of the database's schema, as the catalog's rows of pg_class.
const QString kUserRelations = QStringLiteral(
    "c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'v', 'p')");
// Those and the session's temporary tables.
const QString kSessionRelations =
    QStringLiteral("c.relnamespace = ANY (ARRAY[current_schema()::regnamespace, "
                   "pg_catalog.pg_my_temp_schema()]) AND c.relkind IN ('r', 'v', 'p')");

// The declared type of the column a of the relation c, as SQL Server writes it.
QString declared() {
    return schemaFunction(u"tsql_declared(a.attrelid, a.attnum)"_qs);
}

QString typeFunction(const QString& name) {
    return schemaFunction(u"tsql_type_"_qs + name + u'(' + declared() + u')');
}

// SQL Server's system views as PostgreSQL's catalog answers them.
QString systemViewQuery(const QString& name) {
    const QString objects = u" FROM pg_catalog.pg_class AS c WHERE "_qs + kUserRelations;
    const QString columns =
        u" FROM pg_catalog.pg_class AS c JOIN pg_catalog.pg_attribute AS a ON a.attrelid = c.oid "
        u"AND a.attnum > 0 AND NOT a.attisdropped WHERE "_qs +
        kUserRelations;
    const QString kind = u"CASE WHEN c.relkind = 'v' THEN 'V' ELSE 'U' END"_qs;
    const QString nullable = u"NOT (a.attnotnull OR EXISTS (SELECT 1 FROM pg_catalog.pg_index "
                             u"AS i WHERE i.indrelid = c.oid AND i.indisprimary AND a.attnum = "
                             u"ANY (i.indkey)))"_qs;
    // The stored procedures follow, with numbers from 1000000000 on.
    if (name == u"sysobjects")
        return u"SELECT c.oid::integer AS id, c.relname::varchar AS name, "_qs + kind +
               u" AS xtype, "_qs + kind + u" AS type, 1 AS uid, NULL::timestamp(3) AS crdate"_qs +
               objects +
               u" UNION ALL SELECT 1000000000 + p.id, p.name::varchar, 'P', 'P', 1, NULL FROM "_qs +
               schemaFunction(u"tsql_procedures"_qs) + u" AS p"_qs;
    if (name == u"syscolumns")
        return u"SELECT c.oid::integer AS id, a.attname::varchar AS name, a.attnum::integer AS "
               u"colid, "_qs +
               typeFunction(u"code"_qs) + u" AS xtype, "_qs + typeFunction(u"length"_qs) +
               u" AS length, CASE WHEN "_qs + nullable + u" THEN 1 ELSE 0 END AS isnullable"_qs +
               columns;
    const QString catalog =
        u"SELECT current_database()::varchar AS \"TABLE_CATALOG\", "
        u"'dbo'::varchar AS \"TABLE_SCHEMA\", c.relname::varchar AS \"TABLE_NAME\""_qs;
    if (name == u"INFORMATION_SCHEMA.TABLES")
        return catalog +
               u", CASE WHEN c.relkind = 'v' THEN 'VIEW' ELSE 'BASE TABLE' END::varchar AS "
               u"\"TABLE_TYPE\""_qs +
               objects;
    return catalog +
           u", a.attname::varchar AS \"COLUMN_NAME\", a.attnum::integer AS \"ORDINAL_POSITION\", "
           u"pg_catalog.pg_get_expr(d.adbin, d.adrelid)::varchar AS \"COLUMN_DEFAULT\", CASE WHEN "_qs +
           nullable + u" THEN 'YES' ELSE 'NO' END::varchar AS \"IS_NULLABLE\", "_qs +
           typeFunction(u"name"_qs) + u" AS \"DATA_TYPE\", "_qs + typeFunction(u"characters"_qs) +
           u" AS \"CHARACTER_MAXIMUM_LENGTH\", "_qs + typeFunction(u"precision"_qs) +
           u" AS \"NUMERIC_PRECISION\", "_qs + typeFunction(u"scale"_qs) +
           u" AS \"NUMERIC_SCALE\" FROM pg_catalog.pg_class AS c JOIN pg_catalog.pg_attribute AS a "
           u"ON "
           u"a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped LEFT JOIN "
           u"pg_catalog.pg_attrdef AS d ON d.adrelid = c.oid AND d.adnum = a.attnum WHERE "_qs +
           kUserRelations;
}

// The forms of PostgreSQL: the translation's functions and the collation in the server's own
// schema, texts compared folded (PostgreSQL's case-insensitive collations take no LIKE), ctid for
// the rows, the catalog in pg_class and pg_attribute, SQL Server's types kept in the columns'
// comments.
class PostgresForms : public EngineForms {
public:
    QString functionPrefix() const override { return kFunctionSchema + u'.'; }
    // PostgreSQL's own integer types then overflow as SQL Server's do.
    QString integer(const QString& sql, const QString& kind) const override {
        if (kind == u"bit")
            return u"("_qs + schemaFunction(u"tsql_int("_qs) + sql + u", 'bit') <> 0)"_qs;
        const QString type = kind == u"int"      ? u"integer"_qs
                             : kind == u"bigint" ? u"bigint"_qs
                                                 : u"smallint"_qs;
        return u"CAST("_qs + schemaFunction(u"tsql_int("_qs) + sql + u", '"_qs + kind +
               u"') AS "_qs + type + u')';
    }
    // PostgreSQL has no tinyint: its smallint is checked against tinyint's range.
    QString checkedInteger(const QString& sql, const QString& kind) const override {
        return kind == u"tinyint" ? integer(sql, kind) : sql;
    }
    // A bit is PostgreSQL's boolean, so that it arrives as a boolean field.
    QString bit(bool value) const override { return value ? u"true"_qs : u"false"_qs; }
    QString bitAsNumber(const QString& sql) const override {
        return u"CAST("_qs + sql + u" AS integer)"_qs;
    }
    QString collated(const QString& sql) const override {
        return u"("_qs + schemaFunction(u"tsql_fold("_qs) + sql + u") COLLATE "_qs +
               kFunctionSchema + u'.' + quotedName(kDatabaseCollation) + u')';
    }
    QString groupKey(const QString& sql) const override { return collated(sql); }
    // PostgreSQL's char(n) drops its blanks when it becomes a text.
    QString paddedChar(const QString& sql, const SqlType& type) const override {
        const bool padded = type.kind == TypeKind::Char || type.kind == TypeKind::NChar;
        if (!padded || type.length == SqlType::kUnlimited)
            return sql;
        return u"rpad("_qs + sql + u", %1)"_qs.arg(type.length);
    }
    // The folded text has none.
    QString withoutTrailingBlanks(const QString& sql) const override { return sql; }
    QString equalTextsRange(const QString&, const QString&) const override { return QString(); }
    QString textExtreme(const QString& name, const QString& value) const override {
        return u"(array_agg("_qs + value + u" ORDER BY "_qs + collated(value) +
               (name == u"max" ? u" DESC"_qs : QString()) + u") FILTER (WHERE "_qs + value +
               u" IS NOT NULL))[1]"_qs;
    }
    QString bytes(const QString& hex) const override {
        return u"decode('"_qs + hex + u"', 'hex')"_qs;
    }
    // PostgreSQL takes the parameter's type from its variable's: an operator of two parameters
    // has no other way to find it.
    QString parameter(int number, const SqlType& type) const override {
        const QString sql = u"?"_qs + QString::number(number);
        if (type.kind == TypeKind::Null || type.kind == TypeKind::Unknown)
            return sql;
        return u"CAST("_qs + sql + u" AS "_qs + postgresColumnType(type) + u')';
    }
    QString lastIdentity() const override { return schemaFunction(u"tsql_identity()"_qs); }
    QString engineVersion() const override {
        return u"CAST('"_qs + kVersionPrefix + u"' || version() AS varchar)"_qs;
    }
    QString dateTimeLiteral(const QString& text) const override {
        return u"CAST("_qs + text + u" AS timestamp(3))"_qs;
    }
    QString rowId(const QString& alias) const override { return alias + u".ctid"_qs; }
    QString systemView(const QString& name) const override { return systemViewQuery(name); }
    // The session's temporary tables (tempdb..#t) are found too, and the stored procedures, with
    // numbers from 1000000000 on.
    QString objectId(const QString& name) const override {
        return u"(SELECT m.id FROM (SELECT c.oid::integer AS id, c.relname::text AS name FROM "
               u"pg_catalog.pg_class AS c WHERE "_qs +
               kSessionRelations + u" UNION ALL SELECT 1000000000 + p.id, p.name FROM "_qs +
               schemaFunction(u"tsql_procedures"_qs) + u" AS p) AS m WHERE "_qs +
               collated(u"m.name"_qs) + u" = "_qs +
               collated(schemaFunction(u"tsql_object_name("_qs) + name + u')') + u" LIMIT 1)"_qs;
    }
    // The last identity the table gave; NULL before its first row and after a TRUNCATE. A
    // session's temporary table (#t, tempdb..#t) comes before a table of the database's schema
    // of the name.
    std::optional<QString> identCurrent(const QString& table) const override {
        return u"(SELECT pg_catalog.pg_sequence_last_value(pg_catalog.pg_get_serial_sequence("
               u"c.oid::regclass::text, a.attname)::regclass) FROM pg_catalog.pg_class AS c JOIN "
               u"pg_catalog.pg_attribute AS a ON a.attrelid = c.oid AND a.attidentity <> '' WHERE "_qs +
               kSessionRelations + u" AND "_qs + collated(u"c.relname"_qs) + u" = "_qs +
               collated(schemaFunction(u"tsql_object_name("_qs) + table + u')') +
               u" ORDER BY c.relnamespace = pg_catalog.pg_my_temp_schema() DESC LIMIT 1)"_qs;
    }
    QString columnLength(const QString& table, const QString& column) const override {
        return u"(SELECT "_qs + typeFunction(u"length"_qs) +
               u" FROM pg_catalog.pg_class AS c JOIN pg_catalog.pg_attribute AS a ON a.attrelid = "
               u"c.oid AND a.attnum > 0 AND NOT a.attisdropped WHERE "_qs +
               kUserRelations + u" AND "_qs + collated(u"c.relname"_qs) + u" = "_qs +
               collated(schemaFunction(u"tsql_object_name("_qs) + table + u')') + u" AND "_qs +
               collated(u"a.attname"_qs) + u" = "_qs + collated(column) + u')';
    }
    QString columnType(const SqlType& type) const override { return postgresColumnType(type); }
    // A sequence counts from its seed either way, past the default bounds where the seed is.
    QString identityKey(const ColumnDefinition& c) const override {
        const QString bound = c.identityIncrement > 0
                                  ? u" MINVALUE %1"_qs.arg(std::min<qint64>(c.identitySeed, 1))
                                  : u" MAXVALUE %1"_qs.arg(std::max<qint64>(c.identitySeed, -1));
        return postgresColumnType(c.type) +
               u" GENERATED BY DEFAULT AS IDENTITY (START WITH %1 INCREMENT BY %2"_qs
                   .arg(c.identitySeed)
                   .arg(c.identityIncrement) +
               bound + u") PRIMARY KEY"_qs;
    }
    QStringList afterColumnsMade(const QString& table,
                                 const std::vector<ColumnDefinition>& columns) const override {
        QStringList comments;
        for (const ColumnDefinition& c : columns) {
            if (c.type.isKnown())
                comments << u"COMMENT ON COLUMN "_qs + quotedName(table) + u'.' +
                                quotedName(c.name) + u" IS "_qs +
                                quotedText(declaredTypeComment(c.type));
        }
        return comments;
    }
    // The folded text under the collation, as comparisons write it, so that the index also
    // finds the rows that a comparison of the column names.
    QString uniqueKeyTerm(const QString& column, const SqlType& type) const override {
        return type.isCharacter() ? collated(column) : column;
    }
    bool keysCompareTextsAsStored() const override { return true; }
    QStringList truncate(const TableInfo& table) const override {
        return {u"TRUNCATE TABLE "_qs + quotedName(table.name) + u" RESTART IDENTITY"_qs};
    }
};

} // namespace

QString postgresColumnType(const SqlType& t) {
    const QString length = t.length == SqlType::kUnlimited ? QString() : u"(%1)"_qs.arg(t.length);
    switch (t.kind) {
    case TypeKind::Bit:
        return u"boolean"_qs;
    case TypeKind::TinyInt:
    case TypeKind::SmallInt:
        return u"smallint"_qs;
    case TypeKind::Int:
        return u"integer"_qs;
    case TypeKind::BigInt:
        return u"bigint"_qs;
    case TypeKind::SmallMoney:
        return u"numeric(10,4)"_qs;
    case TypeKind::Money:
        return u"numeric(19,4)"_qs;
    case TypeKind::Decimal:
        return u"numeric(%1,%2)"_qs.arg(t.precision).arg(t.scale);
    case TypeKind::Real:
        return u"real"_qs;
    case TypeKind::Float:
        return u"double precision"_qs;
    case TypeKind::SmallDateTime:
        return u"timestamp(0)"_qs;
    case TypeKind::DateTime:
        return t.dateOnly ? u"date"_qs : u"timestamp(3)"_qs;
    case TypeKind::Char:
    case TypeKind::NChar:
        return u"char"_qs + length;
    case TypeKind::VarChar:
    case TypeKind::NVarChar:
        return u"varchar"_qs + length;
    case TypeKind::UniqueIdentifier:
        return u"char(36)"_qs;
    case TypeKind::Text:
    case TypeKind::NText:
        return u"text"_qs;
    case TypeKind::Binary:
    case TypeKind::VarBinary:
    case TypeKind::Image:
        return u"bytea"_qs;
    case TypeKind::Null:
    case TypeKind::Unknown:
        break;
    }
    return u"text"_qs;
}

QString declaredTypeComment(const SqlType& type) {
    return kCommentPrefix + type.name();
}

SqlType typeOfComment(const QString& comment) {
    if (!comment.startsWith(kCommentPrefix))
        return SqlType{};
    return typeOfDeclaration(comment.mid(kCommentPrefix.size()));
}

SqlType typeOfPostgresDeclaration(const QString& declaration) {
    QString d = declaration.trimmed().toLower();
    d.replace(u" without time zone"_qs, QString()).replace(u" with time zone"_qs, QString());
    if (d.startsWith(u"character varying"))
        d = u"varchar"_qs + d.mid(17);
    else if (d.startsWith(u"character"))
        d = u"char"_qs + d.mid(9);
    else if (d == u"integer")
        d = u"int"_qs;
    else if (d == u"bytea")
        return SqlType::string(TypeKind::VarBinary, SqlType::kUnlimited);
    return typeOfDeclaration(d);
}

QStringList writePostgres(const Statement& statement) {
    static const PostgresForms forms;
    QStringList statements = writeStatement(statement, forms);
    // The other sessions need not learn of the session's own temporary tables, and a change of
    // them inside a transaction keeps no lock on the version from them.
    if (statement.changesSchema() && !statement.changesSessionTablesOnly())
        statements << schemaVersionRaise();
    return statements;
}

} // namespace tsql
