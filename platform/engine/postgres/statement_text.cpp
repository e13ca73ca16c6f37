/*
 * Splits and rewrites a text in a single pass. statementsOf makes one reader per statement, and
 * the readers advance a shared position. In each, step looks at the current character and passes
 * it to a handler that copies a whole token to the output. Since quotes, comments and dollar
 * quotes are copied whole, a ";" or "?" inside them neither ends the statement nor counts as a
 * parameter.
 */
#include "engine/postgres/statement_text.h"

#include <QRegularExpression>

namespace engine::postgres {
namespace {

// Anything outside ASCII counts as a letter, as in PostgreSQL's own lexer.
bool isIdentifierStart(QChar c) {
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

bool isIdentifierChar(QChar c) {
    return isIdentifierStart(c) || c.isDigit() || c == u'$';
}

// Reads one statement from a position of the text, copying it with its parameters renumbered.
class StatementReader {
public:
    // The position is held by reference, so the next reader starts where this one stopped.
    StatementReader(const QString& text, qsizetype& at)
        : text_(text)
        , at_(at) {}

    StatementText read() {
        while (at_ < text_.size() && text_[at_] != u';')
            step();
        // A statement of only blanks and comments yields an empty text, which statementsOf drops.
        // Trimming also lets the anchored pattern in inPostgresTerms match.
        StatementText statement{hasContent_ ? out_.trimmed() : QString(), highest_};
        if (at_ < text_.size())
            ++at_; // the ";"
        return statement;
    }

private:
    // Past the end this gives a null character, which matches none of the tests, so looking ahead
    // needs no bounds check.
    QChar peek(qsizetype ahead = 0) const {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : QChar();
    }

    void step() {
        const QChar c = peek();
        if (c == u'-' && peek(1) == u'-')
            return copyUntil(QStringLiteral("\n"));
        if (c == u'/' && peek(1) == u'*')
            return blockComment();
        // Comments have returned by now, so they do not count as content.
        if (!c.isSpace())
            hasContent_ = true;
        if (c == u'\'')
            return quoted(u'\'', escapedString());
        if (c == u'"')
            return quoted(u'"', false);
        if (c == u'$')
            return dollar();
        if (c == u'?')
            return parameter();
        // Words are taken whole, so the "$1" in a name such as a$1 is not read as a parameter.
        if (isIdentifierStart(c))
            return identifier();
        out_ += c;
        ++at_;
    }

    // An E'...' string, whose backslashes escape: the letter was copied as part of a word.
    bool escapedString() const {
        // The position is on the opening quote. In "SELECT E'x'" a blank precedes the E, so
        // backslashes escape; in "type'x'" the e merely ends a longer word, so they do not.
        if (at_ < 1 || (text_[at_ - 1] != u'E' && text_[at_ - 1] != u'e'))
            return false;
        return at_ < 2 || !isIdentifierChar(text_[at_ - 2]);
    }

    void identifier() {
        while (at_ < text_.size() && isIdentifierChar(text_[at_]))
            out_ += text_[at_++];
    }

    // A literal or quoted identifier up to its closing quote; a doubled quote stays inside.
    void quoted(QChar quote, bool backslashEscapes) {
        out_ += text_[at_++];
        while (at_ < text_.size()) {
            const QChar c = text_[at_++];
            out_ += c;
            // The character after a backslash is copied along with it, so the inner quote of
            // E'it\'s' does not end the string.
            if (backslashEscapes && c == u'\\' && at_ < text_.size()) {
                out_ += text_[at_++];
            } else if (c == quote) {
                // In 'it''s' the first inner quote sees another after it, so both are copied and
                // the literal goes on. An unclosed literal runs to the end of the text.
                if (peek() != quote)
                    return;
                out_ += text_[at_++];
            }
        }
    }

    void copyUntil(const QString& end) {
        // The end mark is copied too; without one, the rest of the text is taken.
        const qsizetype found = text_.indexOf(end, at_);
        const qsizetype stop = found < 0 ? text_.size() : found + end.size();
        out_ += QStringView(text_).mid(at_, stop - at_);
        at_ = stop;
    }

    // Block comments nest in PostgreSQL.
    void blockComment() {
        int depth = 0;
        do {
            if (peek() == u'/' && peek(1) == u'*') {
                ++depth;
                out_ += QStringLiteral("/*");
                at_ += 2;
            } else if (peek() == u'*' && peek(1) == u'/') {
                --depth;
                out_ += QStringLiteral("*/");
                at_ += 2;
            } else {
                out_ += text_[at_++];
            }
        } while (depth > 0 && at_ < text_.size());
    }

    // $n (a parameter written PostgreSQL's way) or a dollar quote $$...$$ / $tag$...$tag$.
    void dollar() {
        qsizetype end = at_ + 1;
        if (peek(1).isDigit()) {
            while (end < text_.size() && text_[end].isDigit())
                ++end;
            // A number written this way also moves the count for bare parameters: in "$2, ?" the
            // "?" becomes $3.
            highest_ = std::max(highest_, text_.mid(at_ + 1, end - at_ - 1).toInt());
            out_ += QStringView(text_).mid(at_, end - at_);
            at_ = end;
            return;
        }
        // A "$" may be part of an identifier but ends a tag, so it is excluded here.
        while (end < text_.size() && isIdentifierChar(text_[end]) && text_[end] != u'$')
            ++end;
        // No dollar quote opens here, so just the "$" is copied and reading goes on after it.
        if (end >= text_.size() || text_[end] != u'$' ||
            (end > at_ + 1 && !isIdentifierStart(text_[at_ + 1]))) {
            out_ += text_[at_++];
            return;
        }
        // The tag includes both dollar signs, so $f$ a; b $f$ is copied as one piece up to the
        // same tag.
        const QString tag = text_.mid(at_, end - at_ + 1);
        out_ += tag;
        at_ = end + 1;
        copyUntil(tag);
    }

    void parameter() {
        qsizetype end = at_ + 1;
        while (end < text_.size() && text_[end].isDigit())
            ++end;
        // "?, ?3, ?" becomes "$1, $3, $4": the last one follows the highest number so far, not the
        // count of parameters.
        const int number = end > at_ + 1 ? text_.mid(at_ + 1, end - at_ - 1).toInt() : highest_ + 1;
        highest_ = std::max(highest_, number);
        out_ += u'$' + QString::number(number);
        at_ = end;
    }

    const QString& text_;
    qsizetype& at_;
    QString out_;
    int highest_ = 0;
    bool hasContent_ = false;
};

// The embedded engine's ways of beginning a transaction that say when it takes its locks: a
// PostgreSQL transaction takes its locks row by row, so each is a plain BEGIN there.
QString inPostgresTerms(const QString& sql) {
    // The pattern is anchored at both ends, so only a statement that consists of nothing else is
    // replaced.
    static const QRegularExpression lockingBegin(
        QStringLiteral(R"(^BEGIN\s+(DEFERRED|IMMEDIATE|EXCLUSIVE)(\s+TRANSACTION)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    return lockingBegin.match(sql).hasMatch() ? QStringLiteral("BEGIN") : sql;
}

} // namespace

QList<StatementText> statementsOf(const QString& text) {
    QList<StatementText> statements;
    qsizetype at = 0;
    // Each read consumes at least a character or a ";", so the loop ends. "a;;b" gives two
    // statements, the empty one between them being dropped.
    while (at < text.size()) {
        StatementText statement = StatementReader(text, at).read();
        statement.sql = inPostgresTerms(statement.sql);
        if (!statement.sql.isEmpty())
            statements.append(std::move(statement));
    }
    return statements;
}

} // namespace engine::postgres
