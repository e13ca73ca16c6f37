// The syntax tree of statements in SQL Server's dialect, as the parser builds it and the
// resolver completes it with names and types for the writers. Nodes own their children. Used by
// one thread at a time.
#pragma once

#include "engine/tsql/sql_error.h"
#include "engine/tsql/sql_type.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tsql {

struct Query;
struct TableInfo;

// A type as a declaration, CAST or CONVERT writes it.
struct TypeName {
    QString name;
    bool hasLength = false;
    int length = 0; // or the precision
    int scale = 0;
    Position position;
};

enum class ExprKind {
    Null,
    String, // text: the content
    NString,
    Integer, // text: the digits
    Decimal,
    Float,
    Bytes,    // a binary literal; text: the hex digits
    Column,   // names: [table.]column, as written
    Star,     // names: the qualifier, if any
    Variable, // text: @name
    Unary,    // text: "-", "+", "~", "NOT"; args: the operand
    Binary,   // text: the operator ("+", "=", "AND", ...); args: left, right
    Function, // text: the name as written; args; star for COUNT(*); distinct
    Cast,     // args: the value; typeName
    Convert,  // args: the value, the style if given; typeName
    Case,     // args: [operand] then WHEN/THEN pairs then [ELSE]; hasOperand, hasElse
    Between,  // args: value, low, high; negated
    InList,   // args: value, then the list; negated
    InQuery,  // args: value; query; negated
    Like,     // args: value, pattern, [escape]; negated
    IsNull,   // args: value; negated for IS NOT NULL
    Exists,   // query
    Subquery, // query, a scalar
    Collate,  // args: value; text: the collation
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    ExprKind kind = ExprKind::Null;
    Position position;
    QString text;
    QStringList names;
    std::vector<ExprPtr> args;
    std::unique_ptr<Query> query;
    TypeName typeName;
    bool negated = false;
    bool distinct = false;
    bool star = false;
    bool hasOperand = false;
    bool hasElse = false;

    // Filled by the resolver.
    SqlType type;
    QString qualifier;  // the source a column comes from, as the writer names it
    QString columnName; // the column's name as the table declares it
    SqlType castType;   // the target type of CAST and CONVERT
    int parameter = 0;  // a variable's number among the batch's parameters, from 1

    Expr();
    ~Expr();
};

enum class JoinKind { Inner, Left, Right, Full, Cross };

struct TableRef;
using TableRefPtr = std::unique_ptr<TableRef>;

struct TableRef {
    enum class Kind { Named, Derived, Join } kind = Kind::Named;
    Position position;
    QStringList names; // Named: [database.][owner.]table as written
    QString alias;
    std::unique_ptr<Query> query; // Derived
    JoinKind join = JoinKind::Inner;
    TableRefPtr left, right; // Join
    ExprPtr on;

    // Filled by the resolver: the table of a Named reference.
    const TableInfo* table = nullptr;

    TableRef();
    ~TableRef();
    // The name the statement's columns use for this source: its alias, else the table's name.
    QString exposedName() const { return alias.isEmpty() ? names.value(names.size() - 1) : alias; }
};

struct Top {
    ExprPtr count;
    bool percent = false;
    bool withTies = false;
    Position position;
};

struct SelectItem {
    ExprPtr expr;
    QString alias; // empty: none given
    Position position;
    bool assignsVariable = false; // SELECT @alias = expr
};

struct SelectCore {
    Position position;
    bool distinct = false;
    std::optional<Top> top;
    std::vector<SelectItem> items;
    QStringList into; // SELECT ... INTO table
    std::vector<TableRefPtr> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
};

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

// A SELECT, or several joined by UNION [ALL], with the ORDER BY of the whole.
struct Query {
    Position position;
    std::vector<SelectCore> cores;
    std::vector<bool> unionAll; // between cores[i] and cores[i + 1]
    std::vector<OrderItem> orderBy;

    // Filled by the resolver: the result's columns.
    QStringList columnNames;
    std::vector<SqlType> columnTypes;
};

struct SelectStatement {
    Query query;
};

struct InsertStatement {
    QStringList table;
    Position tablePosition;
    QStringList columns; // empty: every column the table takes
    std::vector<Position> columnPositions;
    std::vector<std::vector<ExprPtr>> rows; // VALUES
    std::unique_ptr<Query> query;           // INSERT ... SELECT
    bool defaultValues = false;

    const TableInfo* resolvedTable = nullptr;
};

struct Assignment {
    QStringList column; // [table.]column
    Position position;
    ExprPtr value; // null: DEFAULT
};

struct UpdateStatement {
    TableRefPtr target;
    std::vector<Assignment> assignments;
    std::vector<TableRefPtr> from;
    ExprPtr where;
    // Filled by the resolver: the source of the FROM clause that is the target, if it is there.
    const TableRef* targetSource = nullptr;
};

struct DeleteStatement {
    TableRefPtr target;
    std::vector<TableRefPtr> from;
    ExprPtr where;
    const TableRef* targetSource = nullptr;
};

struct TruncateStatement {
    QStringList table;
    Position position;
    const TableInfo* resolvedTable = nullptr;
};

struct ColumnDefinition {
    QString name;
    Position position;
    TypeName typeName;
    SqlType type;
    std::optional<bool> nullable;
    bool identity = false;
    qint64 identitySeed = 1;
    qint64 identityIncrement = 1;
    bool primaryKey = false;
    bool unique = false;
    bool descending = false;
    ExprPtr defaultValue;
    ExprPtr check;
    QString collation;
    QStringList references; // table, then the column if named
    QString
        referenceActions; // "ON DELETE CASCADE" and the like, as SQLite and PostgreSQL write them
};

struct TableConstraint {
    enum class Kind { PrimaryKey, Unique, ForeignKey, Check } kind = Kind::PrimaryKey;
    QString name;
    Position position;
    QStringList columns;
    QStringList referencedTable;
    QStringList referencedColumns;
    QString referenceActions;
    ExprPtr check;
};

struct CreateTableStatement {
    QStringList table;
    Position position;
    std::vector<ColumnDefinition> columns;
    std::vector<TableConstraint> constraints;
};

// ALTER TABLE t ADD column, ... or ALTER TABLE t DROP COLUMN c, ...
struct AlterTableStatement {
    QStringList table;
    Position position;
    std::vector<ColumnDefinition> added;
    QStringList dropped;
    std::vector<Position> droppedPositions;
};

struct DropTableStatement {
    std::vector<QStringList> tables;
    std::vector<Position> positions;
};

struct IndexColumn {
    QString name;
    bool descending = false;
    SqlType type; // filled by the resolver
};

struct CreateIndexStatement {
    bool unique = false;
    QString name;
    QStringList table;
    Position position;
    std::vector<IndexColumn> columns;
};

struct DropIndexStatement {
    std::vector<QStringList> indexes; // table.index
};

struct CreateViewStatement {
    QStringList view;
    Position position;
    QString text; // the view's definition as written, from its SELECT on
    Query query;
};

struct DropViewStatement {
    std::vector<QStringList> views;
};

using StatementBody =
    std::variant<SelectStatement, InsertStatement, UpdateStatement, DeleteStatement,
                 TruncateStatement, CreateTableStatement, AlterTableStatement, DropTableStatement,
                 CreateIndexStatement, DropIndexStatement, CreateViewStatement, DropViewStatement>;

struct Statement {
    Position position;
    StatementBody body;

    // Whether it changes the database's schema (and so the translator's view of it).
    bool changesSchema() const;
    // Whether what it changes of the schema is the session's temporary tables (#t) only, which
    // no other session sees.
    bool changesSessionTablesOnly() const;
};

// The statements of one text, in their order.
using Batch = std::vector<Statement>;

} // namespace tsql
