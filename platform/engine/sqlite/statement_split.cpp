#include "engine/sqlite/statement_split.h"

#include <sqlite3.h>
#include <utility>

namespace engine::sqlite {
namespace {

// The position after the literal, quoted name or comment that begins at at, or at itself when
// none does.
qsizetype skipQuoted(const QByteArray& text, qsizetype at) {
    const auto after = [&](const char* end, qsizetype from) {
        const qsizetype found = text.indexOf(end, from);
        return found < 0 ? text.size() : found + qsizetype(qstrlen(end));
    };
    switch (text[at]) {
    case '\'':
        return after("'", at + 1);
    case '"':
        return after("\"", at + 1);
    case '`':
        return after("`", at + 1);
    case '[':
        return after("]", at + 1);
    case '-':
        return at + 1 < text.size() && text[at + 1] == '-' ? after("\n", at + 2) : at;
    case '/':
        return at + 1 < text.size() && text[at + 1] == '*' ? after("*/", at + 2) : at;
    default:
        return at;
    }
}

// Whether text holds only blanks, semicolons and comments from from to end; a comment left open
// runs to the end of the text.
bool isBlank(const QByteArray& text, qsizetype from, qsizetype end) {
    for (qsizetype at = from; at < end;) {
        const char c = text[at];
        if (c == ';' || c == ' ' || (c >= '\t' && c <= '\r')) {
            ++at;
            continue;
        }
        const qsizetype past = c == '-' || c == '/' ? skipQuoted(text, at) : at;
        if (past == at)
            return false;
        at = past;
    }
    return true;
}

} // namespace

QStringList statementsOf(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    QStringList statements;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        if (!isBlank(utf8, start, end))
            statements << (start == 0 && end == utf8.size()
                               ? text
                               : QString::fromUtf8(utf8.constData() + start, end - start));
        start = end;
    };
    // Only a semicolon outside literals, quoted names and comments can end a statement; it does
    // unless it stands inside a trigger's body, which sqlite3_complete tells (it reads up to a
    // NUL, which follows the semicolon for the call). Each statement is read about once.
    for (qsizetype at = 0; at < utf8.size();) {
        if (const qsizetype past = skipQuoted(utf8, at); past != at) {
            at = past;
            continue;
        }
        if (utf8[at++] != ';')
            continue;
        if (at == utf8.size()) {
            take(at);
            break;
        }
        const char next = std::exchange(utf8[at], '\0');
        const bool ends = sqlite3_complete(utf8.constData() + start) != 0;
        utf8[at] = next;
        if (ends)
            take(at);
    }
    if (start < utf8.size())
        take(utf8.size());
    return statements;
}

} // namespace engine::sqlite
