// The resolver: finds every table and column a statement names in the database's schema, and
// gives every expression the type SQL Server gives it, so that the writers can carry SQL Server's
// meaning over (+ of strings or of numbers, integer division, conversions). Any thread.
#pragma once

#include "engine/tsql/schema.h"
#include "engine/tsql/syntax.h"

namespace tsql {

// Completes statement's tree. Throws SqlError in SQL Server's words: 208 invalid object name,
// 207 invalid column name, 209 ambiguous column name, 195 unknown function, 174 wrong number of
// arguments, 155 unknown datepart, 213 values that do not match the columns, 544 a value for an
// identity column, 2714 an object that exists, 3701 a table to drop that does not.
void resolve(Statement& statement, const Schema& schema);

// What a resolved statement that changes the schema leaves in it: the tables and views it
// creates, without those it drops. So the statements after it in the same text resolve
// against the schema they will meet.
void applyToSchema(const Statement& statement, Schema& schema);

} // namespace tsql
