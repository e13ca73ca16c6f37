// The reader of batches: a text of SQL Server's dialect with several statements (after one
// another, or separated by ";"), variables, conditions, loops, messages and transactions, into
// its flow. The whole text is read before any of it runs, so that a fault of syntax anywhere runs
// nothing. Any thread.
#pragma once

#include "engine/tsql/batch_syntax.h"
#include "engine/tsql/parser.h"

namespace tsql {

// How much one batch may hold.
namespace BatchLimit {
constexpr int Statements = 1000; // steps of every kind in the text, nested ones too
constexpr int Nesting = 32;      // BEGIN ... END, IF and WHILE inside one another
// The error number of a batch over one of its limits, or stopped at its time limit.
constexpr int ErrorNumber = 50001;
} // namespace BatchLimit

// The flow of the batch that reader reads, from its first token to its end. Throws SqlError:
// 102 for a fault of syntax (also "GO", a word of client tools), 134 for a variable declared
// twice, 137 for a variable used before its declaration is read, 50000 for a construct of the
// dialect that is not carried out, 50001 for a batch over its limits.
BatchFlow readBatch(StatementReader& reader);

// The flow of a procedure's definition, CREATE or ALTER PROCEDURE name [parameters] AS body, with
// its name; the parameters are the flow's first variables after the session's, and its RETURN
// may give a value. Throws as readBatch() does.
BatchFlow readProcedure(StatementReader& reader, QString& name);

// The flow of sp_executesql's statement text, whose parameters another text declares
// ("@a int, @b varchar(10) OUTPUT").
BatchFlow readWithParameters(StatementReader& reader, StatementReader& declarations);

} // namespace tsql
