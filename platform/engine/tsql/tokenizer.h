// The tokens of a statement text in SQL Server's dialect: names plain, [bracketed] or "quoted",
// string literals ('...' and N'...'), numbers, binary literals (0x...), variables (@name,
// @@name) and operators, each with its position; comments (-- to the line's end, /* */, which
// nest) and blanks are left out. Any thread.
#pragma once

#include "engine/tsql/sql_error.h"

#include <QString>
#include <vector>

namespace tsql {

enum class TokenKind {
    Word,       // a plain name or keyword
    QuotedName, // [name] or "name": never a keyword
    String,     // '...'
    NString,    // N'...'
    Integer,    // 12
    Decimal,    // 1.5, .5, 2.
    Float,      // 1e3, 1.5E-2
    Binary,     // 0x1F (text: the hex digits)
    Variable,   // @name or @@name (text with its @ signs)
    Symbol,     // ( ) , . ; + - * / % = <> != < > <= >= !< !> & | ^ ~
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    // The value: a name without its quotes, a literal's content with doubled quotes made single,
    // a symbol as written.
    QString text;
    Position position;

    bool isWord(QStringView word) const {
        return kind == TokenKind::Word && text.compare(word, Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(QStringView symbol) const { return kind == TokenKind::Symbol && text == symbol; }
    // How SQL Server shows the token in "Incorrect syntax near '...'".
    QString shown() const;
};

// The tokens of text, ending with an End token. Throws SqlError 105 for an unclosed literal or
// name, 102 for a character that starts no token.
std::vector<Token> tokenize(const QString& text);

} // namespace tsql
