#include "engine/tsql/syntax.h"

#include <algorithm>

namespace tsql {

Expr::Expr() = default;
Expr::~Expr() = default;
TableRef::TableRef() = default;
TableRef::~TableRef() = default;

bool Statement::changesSchema() const {
    if (const auto* select = std::get_if<SelectStatement>(&body))
        return !select->query.cores.front().into.isEmpty();
    return !std::holds_alternative<SelectStatement>(body) &&
           !std::holds_alternative<InsertStatement>(body) &&
           !std::holds_alternative<UpdateStatement>(body) &&
           !std::holds_alternative<DeleteStatement>(body) &&
           !std::holds_alternative<TruncateStatement>(body);
}

namespace {

bool isSessionTable(const QStringList& name) {
    return !name.isEmpty() && name.constLast().startsWith(u'#') &&
           !name.constLast().startsWith(u"##");
}

} // namespace

bool Statement::changesSessionTablesOnly() const {
    if (!changesSchema())
        return false;
    if (const auto* select = std::get_if<SelectStatement>(&body))
        return isSessionTable(select->query.cores.front().into);
    if (const auto* create = std::get_if<CreateTableStatement>(&body))
        return isSessionTable(create->table);
    if (const auto* alter = std::get_if<AlterTableStatement>(&body))
        return isSessionTable(alter->table);
    if (const auto* index = std::get_if<CreateIndexStatement>(&body))
        return isSessionTable(index->table);
    if (const auto* drop = std::get_if<DropTableStatement>(&body))
        return std::all_of(drop->tables.cbegin(), drop->tables.cend(), isSessionTable);
    return false;
}

} // namespace tsql
