#include "engine/tsql/batch_statements.h"

namespace tsql {
namespace {

ExprPtr integerLiteral(int value, Position at) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Integer;
    e->text = QString::number(value);
    e->position = at;
    return e;
}

bool isGlobalTable(const QString& name) {
    return name.startsWith(u"##");
}

} // namespace

TypeName plainType(const QString& name) {
    TypeName type;
    type.name = name;
    return type;
}

TypeName messageType() {
    TypeName type;
    type.name = u"nvarchar"_qs;
    type.hasLength = true;
    type.length = 4000;
    return type;
}

SqlType typeOfValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Bool:
        return SqlType::of(TypeKind::BigInt);
    case QMetaType::Double:
        return SqlType::of(TypeKind::Float);
    case QMetaType::QByteArray:
        return SqlType::string(TypeKind::VarBinary, SqlType::kUnlimited);
    default:
        return value.isNull() ? SqlType::of(TypeKind::Int)
                              : SqlType::string(TypeKind::NVarChar, SqlType::kUnlimited);
    }
}

ExprPtr castTo(ExprPtr value, const TypeName& type) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Cast;
    e->position = value->position;
    e->typeName = type;
    e->args.push_back(std::move(value));
    return e;
}

// CASE WHEN condition THEN 1 ELSE 0 END
ExprPtr truthOf(ExprPtr condition) {
    auto e = std::make_unique<Expr>();
    e->kind = ExprKind::Case;
    e->position = condition->position;
    e->hasElse = true;
    const Position at = condition->position;
    e->args.push_back(std::move(condition));
    e->args.push_back(integerLiteral(1, at));
    e->args.push_back(integerLiteral(0, at));
    return e;
}

Statement selectOf(std::vector<ExprPtr> values, Position at) {
    SelectCore core;
    core.position = at;
    for (ExprPtr& v : values) {
        SelectItem item;
        item.position = v->position;
        item.expr = std::move(v);
        core.items.push_back(std::move(item));
    }
    SelectStatement select;
    select.query.position = at;
    select.query.cores.push_back(std::move(core));
    Statement s;
    s.position = at;
    s.body = std::move(select);
    return s;
}

// Under SET IDENTITY_INSERT ON, an INSERT into the table names its identity column and gives
// its value.
void allowIdentityValues(const InsertStatement& insert, const QString& identityInsert,
                         Schema& schema) {
    if (identityInsert.isEmpty() ||
        insert.table.constLast().compare(identityInsert, Qt::CaseInsensitive))
        return;
    const TableInfo* found = schema.table(identityInsert);
    if (!found)
        return;
    TableInfo table = *found;
    for (ColumnInfo& c : table.columns) {
        if (!c.identity)
            continue;
        if (insert.columns.isEmpty())
            throw SqlError(8101,
                           u"An explicit value for the identity column in table '"_qs + table.name +
                               u"' can only be specified when a column list is used "
                               u"and IDENTITY_INSERT is ON."_qs,
                           insert.tablePosition);
        if (!insert.columns.contains(c.name, Qt::CaseInsensitive))
            throw SqlError(545,
                           u"Explicit value must be specified for identity column in "
                           u"table '"_qs +
                               table.name +
                               u"' either when IDENTITY_INSERT is set to ON or when a "
                               u"replication user is inserting into a NOT FOR "
                               u"REPLICATION identity column."_qs,
                           insert.tablePosition);
        c.identity = false;
    }
    schema.add(std::move(table));
}

void globalTablesOf(const Statement& statement, QStringList& made, QStringList& dropped) {
    if (const auto* create = std::get_if<CreateTableStatement>(&statement.body)) {
        if (isGlobalTable(create->table.constLast()))
            made << create->table.constLast();
    } else if (const auto* select = std::get_if<SelectStatement>(&statement.body)) {
        const QStringList& into = select->query.cores.front().into;
        if (!into.isEmpty() && isGlobalTable(into.constLast()))
            made << into.constLast();
    } else if (const auto* drop = std::get_if<DropTableStatement>(&statement.body)) {
        for (const QStringList& table : drop->tables) {
            if (isGlobalTable(table.constLast()))
                dropped << table.constLast();
        }
    }
}

} // namespace tsql
