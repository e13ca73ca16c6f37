#include "engine/detail/admin_statement.h"

#include "engine/engine_error.h"

#include <QList>
#include <QRegularExpression>

namespace engine {
namespace {

struct Token {
    enum class Kind { Word, Name, String, Number, Symbol, End };
    Kind kind = Kind::End;
    QString text; // a word as written, a name or string without its quotes, a number with its unit
};

[[noreturn]] void invalid(const QString& message) {
    throw EngineError(ErrorCode::StatementInvalid, message);
}

bool isWordStart(QChar c) {
    return c.isLetter() || c == u'_' || c == u'@' || c == u'#';
}

bool isWordPart(QChar c) {
    return isWordStart(c) || c.isDigit() || c == u'$';
}

// Splits a statement into the tokens of the administration statements' grammar.
class Tokenizer {
public:
    explicit Tokenizer(const QString& text)
        : s_(text) {}

    QList<Token> all() {
        QList<Token> tokens;
        for (Token t = next(); t.kind != Token::Kind::End; t = next())
            tokens.append(t);
        tokens.append(Token{});
        return tokens;
    }

private:
    Token next() {
        skipBlanksAndComments();
        if (i_ >= s_.size())
            return {};
        const QChar c = s_[i_];
        if ((c == u'N' || c == u'n') && i_ + 1 < s_.size() && s_[i_ + 1] == u'\'') {
            ++i_;
            return {Token::Kind::String, quoted(u'\'')};
        }
        if (c == u'\'')
            return {Token::Kind::String, quoted(u'\'')};
        if (c == u'"')
            return {Token::Kind::Name, quoted(u'"')};
        if (c == u'[')
            return {Token::Kind::Name, quoted(u']')};
        if (c.isDigit())
            return {Token::Kind::Number, number()};
        if (isWordStart(c))
            return {Token::Kind::Word, word()};
        ++i_;
        return {Token::Kind::Symbol, QString(c)};
    }

    void skipBlanksAndComments() {
        for (;;) {
            while (i_ < s_.size() && s_[i_].isSpace())
                ++i_;
            if (s_.mid(i_, 2) == u"--"_qs) {
                while (i_ < s_.size() && s_[i_] != u'\n')
                    ++i_;
            } else if (s_.mid(i_, 2) == u"/*"_qs) {
                const qsizetype end = s_.indexOf(u"*/"_qs, i_ + 2);
                i_ = end < 0 ? s_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // A quoted text whose closing quote is doubled inside it; i_ is at the opening quote.
    QString quoted(QChar close) {
        QString value;
        for (++i_; i_ < s_.size(); ++i_) {
            if (s_[i_] != close) {
                value += s_[i_];
            } else if (i_ + 1 < s_.size() && s_[i_ + 1] == close) {
                value += close;
                ++i_;
            } else {
                ++i_;
                return value;
            }
        }
        invalid(u"Unclosed quotation mark after the character string '"_qs + value + u"'."_qs);
    }

    QString number() {
        const qsizetype start = i_;
        while (i_ < s_.size() && (s_[i_].isDigit() || s_[i_] == u'.'))
            ++i_;
        while (i_ < s_.size() && (s_[i_].isLetter() || s_[i_] == u'%'))
            ++i_;
        return s_.mid(start, i_ - start);
    }

    QString word() {
        const qsizetype start = i_;
        while (i_ < s_.size() && isWordPart(s_[i_]))
            ++i_;
        return s_.mid(start, i_ - start);
    }

    const QString& s_;
    qsizetype i_ = 0;
};

// Reads one administration statement from its tokens.
class Parser {
public:
    explicit Parser(QList<Token> tokens)
        : t_(std::move(tokens)) {}

    AdminStatement statement() {
        AdminStatement result = peekWord("CREATE")   ? AdminStatement(create())
                                : peekWord("DROP")   ? AdminStatement(drop())
                                : peekWord("BACKUP") ? AdminStatement(backup())
                                                     : AdminStatement(restore());
        acceptSymbol(u';');
        if (t_[p_].kind != Token::Kind::End)
            invalid(u"Incorrect syntax near '"_qs + t_[p_].text + u"'."_qs);
        return result;
    }

private:
    CreateDatabase create() {
        expectWord("CREATE");
        expectWord("DATABASE");
        CreateDatabase c;
        c.name = name();
        if (acceptWord("ON")) {
            acceptWord("PRIMARY");
            c.data = fileClause();
            if (peekSymbol(u','))
                invalid(QStringLiteral("A database has exactly one data file."));
        }
        if (acceptWord("LOG")) {
            expectWord("ON");
            c.log = fileClause();
            if (peekSymbol(u','))
                invalid(QStringLiteral("A database has exactly one log file."));
        }
        if (acceptWord("COLLATE"))
            c.collation = name();
        return c;
    }

    DatabaseFileClause fileClause() {
        DatabaseFileClause f;
        expectSymbol(u'(');
        do {
            const QString option = expectKind(Token::Kind::Word, "a file option").toUpper();
            expectSymbol(u'=');
            if (option == u"NAME"_qs)
                f.logicalName = nameOrString();
            else if (option == u"FILENAME"_qs)
                f.fileName = expectKind(Token::Kind::String, "a file name");
            else if (option == u"SIZE"_qs || option == u"MAXSIZE"_qs || option == u"FILEGROWTH"_qs)
                f.sizes.append(option + u" = "_qs + size(option == u"MAXSIZE"_qs));
            else
                invalid(u"The file option "_qs + option + u" is not supported."_qs);
        } while (acceptSymbol(u','));
        expectSymbol(u')');
        if (f.fileName.isEmpty())
            invalid(QStringLiteral("A file clause needs a FILENAME."));
        return f;
    }

    QString size(bool unlimitedAllowed) {
        if (unlimitedAllowed && acceptWord("UNLIMITED"))
            return QStringLiteral("UNLIMITED");
        QString value = expectKind(Token::Kind::Number, "a size");
        for (const char* unit : {"KB", "MB", "GB", "TB"}) {
            if (acceptWord(unit))
                return value + QLatin1String(unit);
        }
        if (acceptSymbol(u'%'))
            value += u'%';
        return value;
    }

    DropDatabase drop() {
        expectWord("DROP");
        expectWord("DATABASE");
        DropDatabase d;
        do {
            d.names.append(name());
        } while (acceptSymbol(u','));
        return d;
    }

    BackupDatabase backup() {
        expectWord("BACKUP");
        expectDatabaseKeyword("BACKUP");
        BackupDatabase b;
        b.name = name();
        expectWord("TO");
        b.disk = disk();
        if (acceptWord("WITH")) {
            do {
                const QString option = expectKind(Token::Kind::Word, "a backup option").toUpper();
                if (option == u"INIT"_qs || option == u"FORMAT"_qs)
                    b.init = true;
                else if (option == u"NOINIT"_qs)
                    b.init = false;
                else if (!skipCommonOption(option) && option != u"SKIP"_qs &&
                         option != u"NOSKIP"_qs && option != u"NOFORMAT"_qs &&
                         option != u"CHECKSUM"_qs)
                    invalid(u"The backup option "_qs + option + u" is not supported."_qs);
            } while (acceptSymbol(u','));
        }
        return b;
    }

    RestoreDatabase restore() {
        expectWord("RESTORE");
        expectDatabaseKeyword("RESTORE");
        RestoreDatabase r;
        r.name = name();
        expectWord("FROM");
        r.disk = disk();
        if (acceptWord("WITH")) {
            do {
                const QString option = expectKind(Token::Kind::Word, "a restore option").toUpper();
                if (option == u"FILE"_qs) {
                    expectSymbol(u'=');
                    if (expectKind(Token::Kind::Number, "a backup set number") != u"1"_qs)
                        invalid(QStringLiteral("A backup file holds one backup set only."));
                } else if (!skipCommonOption(option) && option != u"RECOVERY"_qs &&
                           option != u"REPLACE"_qs) {
                    invalid(u"The restore option "_qs + option + u" is not supported."_qs);
                }
            } while (acceptSymbol(u','));
        }
        return r;
    }

    // STATS [= n], NAME = '...', DESCRIPTION = '...': accepted and without effect here.
    bool skipCommonOption(const QString& option) {
        if (option == u"STATS"_qs) {
            if (acceptSymbol(u'='))
                expectKind(Token::Kind::Number, "a percentage");
            return true;
        }
        if (option == u"NAME"_qs || option == u"DESCRIPTION"_qs) {
            expectSymbol(u'=');
            expectKind(Token::Kind::String, "a text");
            return true;
        }
        return false;
    }

    QString disk() {
        expectWord("DISK");
        expectSymbol(u'=');
        const QString path = expectKind(Token::Kind::String, "a file name");
        if (peekSymbol(u','))
            invalid(QStringLiteral("A backup is written to and read from one file."));
        return path;
    }

    void expectDatabaseKeyword(const char* verb) {
        if (!acceptWord("DATABASE"))
            invalid(QLatin1String(verb) + u" offers DATABASE only."_qs);
    }

    QString name() {
        const Token& t = t_[p_];
        if (t.kind != Token::Kind::Word && t.kind != Token::Kind::Name)
            invalid(u"Incorrect syntax near '"_qs + t.text + u"': a database name is expected."_qs);
        ++p_;
        if (t.text.isEmpty())
            invalid(QStringLiteral("A database name cannot be empty."));
        return t.text;
    }

    QString nameOrString() { return t_[p_].kind == Token::Kind::String ? t_[p_++].text : name(); }

    QString expectKind(Token::Kind kind, const char* what) {
        if (t_[p_].kind != kind)
            invalid(u"Incorrect syntax near '"_qs + t_[p_].text + u"': "_qs + QLatin1String(what) +
                    u" is expected."_qs);
        return t_[p_++].text;
    }

    bool peekWord(const char* word) const {
        const Token& t = t_[p_];
        return t.kind == Token::Kind::Word &&
               t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    bool acceptWord(const char* word) {
        if (!peekWord(word))
            return false;
        ++p_;
        return true;
    }

    void expectWord(const char* word) {
        if (!acceptWord(word))
            invalid(u"Incorrect syntax near '"_qs + t_[p_].text + u"': "_qs + QLatin1String(word) +
                    u" is expected."_qs);
    }

    bool peekSymbol(QChar c) const {
        return t_[p_].kind == Token::Kind::Symbol && t_[p_].text == c;
    }

    bool acceptSymbol(QChar c) {
        if (!peekSymbol(c))
            return false;
        ++p_;
        return true;
    }

    void expectSymbol(QChar c) {
        if (!acceptSymbol(c))
            invalid(u"Incorrect syntax near '"_qs + t_[p_].text + u"': '"_qs + c +
                    u"' is expected."_qs);
    }

    QList<Token> t_;
    qsizetype p_ = 0;
};

// Whether text may begin with an administration statement's first word: false for most texts,
// which then need no match of the expression below.
bool mayBeAdministration(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'/'))
        return true; // a comment first
    qsizetype end = i;
    while (end < text.size() && text[end].isLetter())
        ++end;
    const QStringView word = QStringView(text).mid(i, end - i);
    for (const QLatin1StringView first :
         {QLatin1StringView("CREATE"), QLatin1StringView("DROP"), QLatin1StringView("BACKUP"),
          QLatin1StringView("RESTORE")})
        if (word.compare(first, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

std::optional<QString> administrationVerb(const QString& text) {
    if (!mayBeAdministration(text))
        return std::nullopt;
    // Only the first words decide; a text that SQLite could run never begins like this.
    static const QRegularExpression head(
        QStringLiteral(R"(^(?:\s|--[^\n]*(?:\n|$)|/\*.*?\*/)*)"
                       R"(((?:CREATE|DROP)\s+DATABASE|BACKUP|RESTORE)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = head.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toUpper().simplified();
}

std::optional<AdminStatement> parseAdminStatement(const QString& text) {
    if (!administrationVerb(text))
        return std::nullopt;
    return Parser(Tokenizer(text).all()).statement();
}

void checkDatabaseName(const QString& name) {
    if (name.size() > 128)
        throw EngineError(ErrorCode::StatementInvalid, u"The database name '"_qs + name +
                                                           u"' is longer than 128 characters."_qs);
    for (const QChar c : name) {
        if (c.unicode() < 0x20)
            throw EngineError(ErrorCode::StatementInvalid,
                              QStringLiteral("A database name cannot hold control characters."));
    }
}

} // namespace engine
