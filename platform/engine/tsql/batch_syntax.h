// The flow of a batch of SQL Server's dialect: its steps (statements, variables, conditions,
// loops, messages, transactions) as the batch reader finds them. The statements and expressions
// inside the steps are kept as places in the text's tokens, read again into a fresh syntax tree
// whenever they run, so that each run resolves against the schema it meets. Used by one thread at
// a time.
#pragma once

#include "engine/tsql/schema.h"
#include "engine/tsql/syntax.h"

#include <QString>
#include <optional>
#include <vector>

namespace tsql {

// A statement or an expression inside a step: where it starts, and how many of the batch's
// variables are declared before it (those it may name).
struct Piece {
    qsizetype token = 0;
    Position position;
    int declared = 0;
    int id = 0; // unique in the batch, for what a run keeps of it
};

enum class StepKind {
    Sql,         // pieces: the statement
    Declare,     // variable; pieces: the initial value, if any
    SetVariable, // variable; pieces: the value
    SetOption,   // name: the option (upper case); word: its value as written
    If,          // pieces: the condition; body: then [, else]
    While,       // pieces: the condition; body: the loop's step
    Block,       // body: the steps of BEGIN ... END
    Break,
    Continue,
    Return,
    Print,           // pieces: the message
    RaiseError,      // pieces: the message, severity, state, then the arguments
    BeginTran,       // name: the transaction's, if given
    CommitTran,      // name
    RollbackTran,    // name: the transaction's or a savepoint's, if given
    SaveTran,        // name: the savepoint's
    IdentityInsert,  // name: the table; word: ON or OFF
    CheckIdent,      // name: the table; word: RESEED, NORESEED or none; pieces: the new value
    Exec,            // name: the procedure; variable: the one for its return value, if any;
                     // arguments; pieces: their values
    DefineProcedure, // CREATE or ALTER PROCEDURE, the whole batch; name; word: CREATE or ALTER
    DropProcedure,   // names
};

// An argument of EXEC: its parameter's name when it names one, its value (an index into the
// step's pieces; -1 for DEFAULT), and the variable that takes the parameter's value back
// (OUTPUT), or a name written bare, which EXEC takes as a string.
struct Argument {
    QString name;
    int piece = -1;
    int outputVariable = -1;
    std::optional<QString> word; // a bare name given as the value, which is a string
};

// A parameter of a procedure or of sp_executesql.
struct Parameter {
    QString name; // with its @
    TypeName typeName;
    SqlType type;
    bool output = false;
    std::optional<Piece> defaultValue;
};

struct Step {
    StepKind kind = StepKind::Sql;
    Position position;
    std::vector<Piece> pieces;
    std::vector<Step> body;
    QString name;
    QString word;
    int variable = -1;  // index into the batch's variables
    bool quiet = false; // WITH NO_INFOMSGS
    std::vector<Argument> arguments;
    QStringList names;
};

// A batch as the reader finds it: its steps in order and every variable it declares, numbered in
// the order of their declarations after the session's own (@@ROWCOUNT, @@ERROR, @@TRANCOUNT).
struct BatchFlow {
    std::vector<Step> steps;
    std::vector<VariableInfo> variables; // parameter numbers from 1, the session's first
    std::vector<TypeName> declaredTypes; // of each variable, as declared
    // A procedure's (or sp_executesql's) parameters: the variables after the session's.
    std::vector<Parameter> parameters;
    int statements = 0; // the steps of every kind, nested ones too
    int pieces = 0;
    bool plain =
        false; // no variable (@@IDENTITY, @@VERSION apart) or temporary table named anywhere

    // Whether the batch is one statement of the kind the translator ran before batches existed:
    // no flow, no variables.
    bool isPlainStatement() const;
};

// The session's variables: their parameter numbers.
namespace SessionVariable {
constexpr int RowCount = 1;
constexpr int Error = 2;
constexpr int TranCount = 3;
constexpr int Count = 3;
} // namespace SessionVariable

} // namespace tsql
