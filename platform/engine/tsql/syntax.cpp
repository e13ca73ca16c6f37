#include "engine/tsql/syntax.h"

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

} // namespace tsql
