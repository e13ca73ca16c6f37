#include "engine/tsql/tokenizer.h"

#include <QStringList>

namespace tsql {
namespace {

bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'#';
}

bool isNamePart(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'#' || c == u'@' || c == u'$';
}

class Scanner {
public:
    explicit Scanner(const QString& text)
        : text_(text) {}

    std::vector<Token> run() {
        std::vector<Token> tokens;
        for (skipBlanks(); pos_ < text_.size(); skipBlanks())
            tokens.push_back(next());
        Token end;
        end.position = here();
        tokens.push_back(end);
        return tokens;
    }

private:
    QChar at(qsizetype i) const { return i < text_.size() ? text_[i] : QChar(); }
    Position here() const { return {pos_, line_, int(pos_ - lineStart_) + 1}; }

    void advance() {
        if (text_[pos_] == u'\n') {
            ++line_;
            lineStart_ = pos_ + 1;
        }
        ++pos_;
    }

    void skipBlanks() {
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (c.isSpace()) {
                advance();
            } else if (c == u'-' && at(pos_ + 1) == u'-') {
                while (pos_ < text_.size() && text_[pos_] != u'\n')
                    advance();
            } else if (c == u'/' && at(pos_ + 1) == u'*') {
                skipBlockComment();
            } else {
                return;
            }
        }
    }

    void skipBlockComment() {
        const Position start = here();
        int depth = 0;
        while (pos_ < text_.size()) {
            if (text_[pos_] == u'/' && at(pos_ + 1) == u'*') {
                ++depth;
                advance();
            } else if (text_[pos_] == u'*' && at(pos_ + 1) == u'/') {
                advance();
                if (--depth == 0) {
                    advance();
                    return;
                }
            }
            advance();
        }
        throw SqlError(ErrorNumber::IncorrectSyntax, u"Missing end comment mark '*/'."_qs, start);
    }

    // The content up to the closing quote, a doubled quote standing for one.
    QString quoted(QChar close, const Position& start, bool isString) {
        QString value;
        advance(); // the opening quote
        while (pos_ < text_.size()) {
            if (text_[pos_] == close) {
                if (at(pos_ + 1) != close) {
                    advance();
                    return value;
                }
                advance();
            }
            value += text_[pos_];
            advance();
        }
        if (isString)
            throw SqlError(ErrorNumber::UnclosedQuotation,
                           u"Unclosed quotation mark after the character string '"_qs + value +
                               u"'."_qs,
                           start);
        throw SqlError(
            ErrorNumber::UnclosedQuotation,
            u"Unclosed quotation mark before the character string '"_qs + value + u"'."_qs, start);
    }

    Token make(TokenKind kind, QString text, const Position& start) {
        Token t;
        t.kind = kind;
        t.text = std::move(text);
        t.position = start;
        return t;
    }

    Token number(const Position& start) {
        const qsizetype begin = pos_;
        TokenKind kind = TokenKind::Integer;
        while (at(pos_).isDigit())
            advance();
        if (at(pos_) == u'.') {
            kind = TokenKind::Decimal;
            advance();
            while (at(pos_).isDigit())
                advance();
        }
        if ((at(pos_) == u'e' || at(pos_) == u'E') &&
            (at(pos_ + 1).isDigit() ||
             ((at(pos_ + 1) == u'+' || at(pos_ + 1) == u'-') && at(pos_ + 2).isDigit()))) {
            kind = TokenKind::Float;
            advance();
            advance();
            while (at(pos_).isDigit())
                advance();
        }
        return make(kind, text_.mid(begin, pos_ - begin), start);
    }

    Token binary(const Position& start) {
        advance();
        advance(); // 0x
        const qsizetype begin = pos_;
        while (isxdigit(at(pos_).toLatin1()) && at(pos_).unicode() < 128)
            advance();
        return make(TokenKind::Binary, text_.mid(begin, pos_ - begin).toUpper(), start);
    }

    Token word(const Position& start) {
        const qsizetype begin = pos_;
        while (pos_ < text_.size() && isNamePart(text_[pos_]))
            advance();
        return make(TokenKind::Word, text_.mid(begin, pos_ - begin), start);
    }

    Token symbol(const Position& start) {
        static const QStringList twoChars = {u"<>"_qs, u"!="_qs, u"<="_qs,
                                             u">="_qs, u"!<"_qs, u"!>"_qs};
        const QString pair = text_.mid(pos_, 2);
        if (twoChars.contains(pair)) {
            advance();
            advance();
            return make(TokenKind::Symbol, pair, start);
        }
        const QChar c = text_[pos_];
        if (QStringView(u"(),.;+-*/%=<>&|^~").contains(c)) {
            advance();
            return make(TokenKind::Symbol, QString(c), start);
        }
        throw SqlError(ErrorNumber::IncorrectSyntax,
                       u"Incorrect syntax near '"_qs + QString(c) + u"'."_qs, start);
    }

    Token next() {
        const Position start = here();
        const QChar c = text_[pos_];
        if (c == u'\'')
            return make(TokenKind::String, quoted(u'\'', start, true), start);
        if ((c == u'N' || c == u'n') && at(pos_ + 1) == u'\'') {
            advance();
            return make(TokenKind::NString, quoted(u'\'', start, true), start);
        }
        if (c == u'[')
            return make(TokenKind::QuotedName, quoted(u']', start, false), start);
        if (c == u'"')
            return make(TokenKind::QuotedName, quoted(u'"', start, false), start);
        if (c == u'0' && (at(pos_ + 1) == u'x' || at(pos_ + 1) == u'X'))
            return binary(start);
        if (c.isDigit() || (c == u'.' && at(pos_ + 1).isDigit()))
            return number(start);
        if (c == u'@') {
            const qsizetype begin = pos_;
            while (at(pos_) == u'@')
                advance();
            while (pos_ < text_.size() && isNamePart(text_[pos_]))
                advance();
            return make(TokenKind::Variable, text_.mid(begin, pos_ - begin), start);
        }
        if (isNameStart(c))
            return word(start);
        return symbol(start);
    }

    const QString& text_;
    qsizetype pos_ = 0;
    qsizetype lineStart_ = 0;
    int line_ = 1;
};

} // namespace

QString Token::shown() const {
    return kind == TokenKind::Binary ? u"0x"_qs + text : text;
}

std::vector<Token> tokenize(const QString& text) {
    return Scanner(text).run();
}

} // namespace tsql
