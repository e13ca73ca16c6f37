// The statements that the steps of a batch stand for beside the client's own: a SELECT of the
// values a condition, an assignment or a message needs, and what a client's statement means for
// the session (an identity given under IDENTITY_INSERT, the global temporary tables it makes or
// drops). Any thread.
#pragma once

#include "engine/tsql/schema.h"
#include "engine/tsql/syntax.h"

#include <QVariant>
#include <vector>

namespace tsql {

// A type by its name alone ("int").
TypeName plainType(const QString& name);
// nvarchar(4000), what PRINT takes.
TypeName messageType();
// SQL Server's type for a value the engine answered.
SqlType typeOfValue(const QVariant& value);

ExprPtr castTo(ExprPtr value, const TypeName& type);
// CASE WHEN condition THEN 1 ELSE 0 END: 1 when the condition holds, 0 when it fails or is NULL.
ExprPtr truthOf(ExprPtr condition);
// SELECT value, value...
Statement selectOf(std::vector<ExprPtr> values, Position at);

// Under SET IDENTITY_INSERT ON for the table identityInsert names, an INSERT into it takes its
// identity column's value: schema is changed so that the column takes it. Throws SqlError 8101
// for an INSERT without a column list, 545 for one without the identity column.
void allowIdentityValues(const InsertStatement& insert, const QString& identityInsert,
                         Schema& schema);

// The global temporary tables (##t) the statement makes and drops.
void globalTablesOf(const Statement& statement, QStringList& made, QStringList& dropped);

} // namespace tsql
