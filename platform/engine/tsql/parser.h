// The recursive-descent parser of SQL Server's dialect: a statement text into the syntax tree of
// its statements. Any thread.
#pragma once

#include "engine/tsql/syntax.h"
#include "engine/tsql/tokenizer.h"

#include <memory>

namespace tsql {

// The statements of text. Throws SqlError: 102 "Incorrect syntax near '...'" with the line and
// column of the token, 105 for an unclosed literal, 50000 for a statement of the dialect that is
// not translated (DECLARE, EXEC, ...).
Batch parse(const QString& text);

class Parser;

// The parser's statements and expressions read one after another from a text's tokens, for a
// reader of batches that reads the words of flow of control itself. Throws as parse() does.
class StatementReader {
public:
    explicit StatementReader(const QString& text);
    ~StatementReader();

    const Token& peek(qsizetype ahead = 0) const;
    const Token& take();
    bool atEnd() const;
    // The index of the current token, and a return to one taken earlier, so that a piece of the
    // text is read again into a fresh tree.
    qsizetype index() const;
    void seek(qsizetype index);
    // "Incorrect syntax near" the current token.
    [[noreturn]] void fail() const;

    Statement statement();
    ExprPtr expression();
    TypeName typeName();
    QStringList qualifiedName();
    // Whether the token begins a statement the parser reads or refuses by name.
    static bool startsStatement(const Token& token);

private:
    std::unique_ptr<Parser> parser_;
};

} // namespace tsql
