// The writer shared by the engines: a resolved statement as statements of an engine with SQL
// Server's meaning. What the engines spell differently (where the translation's functions live,
// how texts compare under the database's collation, row identities, the catalog, the column
// types of a definition) each engine's forms say. Any thread.
#pragma once

#include "engine/tsql/syntax.h"

#include <QStringList>
#include <optional>

namespace tsql {

class EngineForms {
public:
    virtual ~EngineForms() = default;

    // What precedes the names of the translation's functions (tsql_int...): the schema they live
    // in, with its dot, or nothing.
    virtual QString functionPrefix() const = 0;
    // sql as a whole number of the integer kind ("int", "tinyint"...), converted and refused
    // beyond the kind's range as CAST does; and the result of whole numbers' arithmetic, refused
    // beyond the range of its kind.
    virtual QString integer(const QString& sql, const QString& kind) const = 0;
    virtual QString checkedInteger(const QString& sql, const QString& kind) const = 0;
    // A bit as a literal, and a bit as the number 0 or 1.
    virtual QString bit(bool value) const = 0;
    virtual QString bitAsNumber(const QString& sql) const = 0;
    // A text compared, grouped or ordered under the database's collation.
    virtual QString collated(const QString& sql) const = 0;
    // A char(n) or nchar(n) value used as a text (concatenated, the argument of a function,
    // stored in another column) or made by CAST, with the blanks it is padded with, where the
    // engine drops them.
    virtual QString paddedChar(const QString& sql, const SqlType& type) const = 0;
    // A text as the key of a group, of DISTINCT or of UNION: the same for texts equal under the
    // database's collation, whatever their trailing blanks.
    virtual QString groupKey(const QString& sql) const = 0;
    // A text without the trailing blanks that the collation does not ignore by itself.
    virtual QString withoutTrailingBlanks(const QString& sql) const = 0;
    // A condition that a column's index can find, true of every value of the column that is
    // equal under the collation to the text value (written without trailing blanks), with any
    // trailing blanks; empty where the engine needs none.
    virtual QString equalTextsRange(const QString& column, const QString& value) const = 0;
    // MIN or MAX (name in lower case) of a text under the database's collation.
    virtual QString textExtreme(const QString& name, const QString& value) const = 0;
    // A binary literal of those hex digits (an even number of them).
    virtual QString bytes(const QString& hex) const = 0;
    // The batch's variable bound as parameter number (from 1) of the engine's statement, a value
    // of type.
    virtual QString parameter(int number, const SqlType& type) const = 0;
    // The identity the session's last insertion took; NULL before its first.
    virtual QString lastIdentity() const = 0;
    // @@VERSION: kVersionPrefix and the engine's name and version.
    virtual QString engineVersion() const = 0;
    // A datetime written as the engine stores it, a quoted literal, as a value of a datetime.
    virtual QString dateTimeLiteral(const QString& text) const = 0;
    // The column that tells a table's rows apart, as alias.column.
    virtual QString rowId(const QString& alias) const = 0;
    // SQL Server's system view of that name (system_views.h) as a query of the engine's catalog.
    virtual QString systemView(const QString& name) const = 0;
    // OBJECT_ID(name) and COL_LENGTH(table, column), the arguments written as texts.
    virtual QString objectId(const QString& name) const = 0;
    // IDENT_CURRENT(table): the last identity the table gave; nothing where it is not translated.
    virtual std::optional<QString> identCurrent(const QString& table) const = 0;
    virtual QString columnLength(const QString& table, const QString& column) const = 0;
    // The engine's type for a column of that type, with the collation of a text.
    virtual QString columnType(const SqlType& type) const = 0;
    // The definition of an identity column that is the table's key, after its name; throws
    // SqlError for a seed or increment the engine cannot keep.
    virtual QString identityKey(const ColumnDefinition& column) const = 0;
    // What follows the statement that made columns of table (or added them to it).
    virtual QStringList afterColumnsMade(const QString& table,
                                         const std::vector<ColumnDefinition>& columns) const = 0;
    // A column of a unique index: the column itself, or for a text the value it compares by
    // under the collation where the engine's keys would compare the texts themselves.
    virtual QString uniqueKeyTerm(const QString& column, const SqlType& type) const = 0;
    // Whether the engine's own keys (PRIMARY KEY, UNIQUE) compare texts as they are, so that a
    // key of texts needs a unique index of uniqueKeyTerm beside it.
    virtual bool keysCompareTextsAsStored() const = 0;
    // TRUNCATE TABLE, which starts the identity again from its seed.
    virtual QStringList truncate(const TableInfo& table) const = 0;
};

// The engine's statements that carry out statement, in their order. Throws SqlError: 50000 for a
// construct that has no exact translation, and the errors SQL Server raises for a literal that
// cannot take the type it must (245, 241, 8114, 8152, 8115).
QStringList writeStatement(const Statement& statement, const EngineForms& forms);

// A name in double quotes, and a text in single quotes, as both engines read them.
QString quotedName(const QString& name);
QString quotedText(const QString& text);
// Throws SqlError 50000: what has no exact translation, at its place.
[[noreturn]] void notTranslated(const QString& what, Position at);

// What @@VERSION starts with, before the engine that runs the translated statements.
inline const QString kVersionPrefix = QStringLiteral("vevuvevod SQL Server dialect on ");

// The collation that SQL Server's database compares texts with.
inline const QString kDatabaseCollation = QStringLiteral("Chinese_PRC_CI_AS");

} // namespace tsql
