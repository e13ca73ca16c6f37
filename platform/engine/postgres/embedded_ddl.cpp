/*
 * Rewrites CREATE statements by cutting them into tokens that together cover the whole text, so
 * whatever is not deliberately changed comes out as it went in. Quoted names are already converted
 * while the tokens are cut, which is all that an index or a view gets. A CREATE TABLE is also
 * walked by a small state machine that knows from the parenthesis depth and a few flags whether a
 * column name, a type or a constraint comes next. Nothing here reports an error: unclosed quotes
 * and comments run to the end of the text, and unknown types pass through.
 */
#include "engine/postgres/embedded_ddl.h"

#include <QHash>
#include <QList>
#include <optional>

namespace engine::postgres {
namespace {

// Space includes comments. Name is a quoted name only; an unquoted one is a Word, just like a
// keyword. Symbol is a single character.
enum class Kind { Space, Word, Number, Text, Name, Symbol };

struct Token {
    Kind kind;
    QString text;
};

// Takes the position of the opening quote and returns the one just past the closing quote, or the
// end of the text when it is missing. In brackets the first ] closes the name.
qsizetype endOfQuoted(const QString& sql, qsizetype from, QChar close) {
    qsizetype at = from + 1;
    while (at < sql.size()) {
        if (sql.at(at) == close) {
            // A doubled closing quote stands for one inside ('it''s', "a""b").
            if (close != u']' && at + 1 < sql.size() && sql.at(at + 1) == close) {
                at += 2;
                continue;
            }
            return at + 1;
        }
        ++at;
    }
    return sql.size();
}

// A quoted name in PostgreSQL's double quotes, whatever quotes the embedded engine had.
QString doubleQuoted(const QString& quoted) {
    // The old doubling is undone first, then each double quote inside is doubled for PostgreSQL:
    // [a"b] becomes "a""b", while "a""b" passes through a"b and comes out unchanged.
    const QChar open = quoted.front();
    QString inner = quoted.mid(1, quoted.size() - 2);
    if (open != u'[')
        inner.replace(QString(2, open == u'[' ? u']' : open), QString(open));
    return u'"' + inner.replace(u'"', u"\"\""_qs) + u'"';
}

// Expects white space or the start of a comment at the position, and passes one comment or one run
// of white space. The line break that ends a -- comment belongs to it.
qsizetype endOfSpace(const QString& sql, qsizetype at) {
    if (sql.mid(at, 2) == u"--") {
        const qsizetype end = sql.indexOf(u'\n', at);
        return end < 0 ? sql.size() : end + 1;
    }
    if (sql.mid(at, 2) == u"/*") {
        const qsizetype end = sql.indexOf(u"*/"_qs, at + 2);
        return end < 0 ? sql.size() : end + 2;
    }
    while (at < sql.size() && sql.at(at).isSpace())
        ++at;
    return at;
}

bool wordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Each pass takes at least one character, because end starts at at + 1, so the loop comes to an
// end.
QList<Token> tokens(const QString& sql) {
    QList<Token> list;
    for (qsizetype at = 0; at < sql.size();) {
        const QChar c = sql.at(at);
        qsizetype end = at + 1;
        Kind kind = Kind::Symbol;
        if (c.isSpace() || sql.mid(at, 2) == u"--" || sql.mid(at, 2) == u"/*") {
            kind = Kind::Space;
            end = endOfSpace(sql, at);
        } else if (c == u'\'') {
            kind = Kind::Text;
            end = endOfQuoted(sql, at, u'\'');
        } else if (c == u'"' || c == u'`' || c == u'[') {
            kind = Kind::Name;
            // Tested before words, since a word character may also be a digit. Letters are taken
            // in, so 1e5 is one token; 1e-5 becomes three, which are copied back side by side
            // unchanged.
            end = endOfQuoted(sql, at, c == u'[' ? u']' : c);
        } else if (c.isDigit() || (c == u'.' && at + 1 < sql.size() && sql.at(at + 1).isDigit())) {
            kind = Kind::Number;
            while (end < sql.size() && (wordCharacter(sql.at(end)) || sql.at(end) == u'.'))
                ++end;
        } else if (wordCharacter(c)) {
            kind = Kind::Word;
            while (end < sql.size() && wordCharacter(sql.at(end)))
                ++end;
        }
        QString text = sql.mid(at, end - at);
        if (kind == Kind::Name)
            text = doubleQuoted(text);
        list.append({kind, text});
        at = end;
    }
    return list;
}

struct TypeTranslation {
    QString type;
    bool dropsLength = false; // the declared length or precision means nothing in the new type
};

// Looks the word up in capitals, as the keys are written. Where dropsLength is false the length
// stays: NVARCHAR(50) becomes varchar(50), while FLOAT(24) becomes plain double precision.
std::optional<TypeTranslation> translatedType(const QString& word) {
    static const QHash<QString, TypeTranslation> types{
        {u"BIT"_qs, {u"boolean"_qs, true}},
        {u"BOOLEAN"_qs, {u"boolean"_qs}},
        {u"BOOL"_qs, {u"boolean"_qs}},
        {u"DATETIME"_qs, {u"timestamp(3)"_qs, true}},
        {u"SMALLDATETIME"_qs, {u"timestamp(3)"_qs, true}},
        {u"BLOB"_qs, {u"bytea"_qs, true}},
        {u"IMAGE"_qs, {u"bytea"_qs, true}},
        {u"VARBINARY"_qs, {u"bytea"_qs, true}},
        {u"REAL"_qs, {u"double precision"_qs, true}},
        {u"FLOAT"_qs, {u"double precision"_qs, true}},
        {u"DOUBLE"_qs, {u"double precision"_qs, true}},
        {u"TINYINT"_qs, {u"smallint"_qs, true}},
        {u"NVARCHAR"_qs, {u"varchar"_qs}},
        {u"NCHAR"_qs, {u"char"_qs}},
        {u"NTEXT"_qs, {u"text"_qs, true}},
        {u"MONEY"_qs, {u"numeric(19,4)"_qs, true}},
    };
    const auto found = types.constFind(word.toUpper());
    if (found == types.constEnd())
        return std::nullopt;
    return *found;
}

// Words that open a table constraint where a column name could stand, or follow a column name that
// has no type.
bool isConstraintWord(const QString& word) {
    static const QStringList words{u"CONSTRAINT"_qs, u"PRIMARY"_qs,   u"NOT"_qs,     u"NULL"_qs,
                                   u"UNIQUE"_qs,     u"CHECK"_qs,     u"DEFAULT"_qs, u"COLLATE"_qs,
                                   u"REFERENCES"_qs, u"GENERATED"_qs, u"FOREIGN"_qs, u"AS"_qs};
    return words.contains(word, Qt::CaseInsensitive);
}

// Walks a CREATE TABLE statement token by token, writing PostgreSQL's text.
class TableTranslator {
public:
    explicit TableTranslator(const QString& sql)
        : tokens_(tokens(sql)) {}

    TranslatedTable run() {
        // Each step either moves at_ forward or clears typeNext_, so the walk ends.
        while (at_ < tokens_.size())
            step();
        return {out_.trimmed(), name_};
    }

private:
    // Depth 0 is outside the column list, 1 is in it, and more is inside something like CHECK
    // (...) or NUMERIC(10,2). Spaces and comments are copied first and leave the state alone, so
    // they may stand between any two tokens.
    void step() {
        const Token& token = tokens_.at(at_);
        if (token.kind == Kind::Space) {
            copyToken();
            return;
        }
        if (depth_ == 0)
            return outside(token);
        if (depth_ == 1 && expectColumn_)
            return columnStart(token);
        if (typeNext_)
            return columnType(token);
        if (token.kind == Kind::Symbol && token.text == u"(") {
            ++depth_;
        } else if (token.kind == Kind::Symbol && token.text == u")") {
            // True when this parenthesis closes the column list itself.
            ended_ = --depth_ == 0;
        } else if (depth_ == 1 && token.kind == Kind::Symbol && token.text == u",") {
            // Only a comma at depth 1 starts a new column; the one in NUMERIC(10,2) is met at
            // depth 2.
            expectColumn_ = true;
            booleanColumn_ = false;
        } else if (isWord(token, u"AUTOINCREMENT")) {
            ++at_;
            return;
        } else if (booleanColumn_ && isWord(token, u"DEFAULT")) {
            return booleanDefault();
        }
        copyToken();
    }

    // Before the column list: CREATE TABLE [IF NOT EXISTS] name; after it, the table options.
    void outside(const Token& token) {
        if (ended_) {
            ++at_; // the table options WITHOUT ROWID and STRICT
            return;
        }
        if (token.kind == Kind::Symbol && token.text == u"(") {
            ++depth_;
            expectColumn_ = true;
            copyToken();
            return;
        }
        const bool keyword = token.kind == Kind::Word &&
                             QStringList{u"CREATE"_qs, u"TABLE"_qs, u"IF"_qs,       u"NOT"_qs,
                                         u"EXISTS"_qs, u"TEMP"_qs,  u"TEMPORARY"_qs}
                                 .contains(token.text, Qt::CaseInsensitive);
        // The last name before the column list wins: main.items is copied in full, but name_ ends
        // as items.
        if (!keyword && token.text != u"." &&
            (token.kind == Kind::Word || token.kind == Kind::Name))
            name_ = token.text;
        copyToken();
    }

    void columnStart(const Token& token) {
        expectColumn_ = false;
        // A table constraint such as PRIMARY KEY (a, b) has no type, so typeNext_ stays false. A
        // quoted name is never taken for one.
        if (token.kind == Kind::Word && isConstraintWord(token.text)) {
            copyToken();
            return;
        }
        typeNext_ = true;
        copyToken();
    }

    void columnType(const Token& token) {
        typeNext_ = false;
        // at_ stays where it is, so that step reads the same token again with typeNext_ cleared:
        // (a, b) becomes (a text , b text ).
        if (token.kind != Kind::Word || isConstraintWord(token.text)) {
            out_ += u" text "_qs;
            return; // the token itself is read as a constraint or the end of the column
        }
        const std::optional<TypeTranslation> type = translatedType(token.text);
        ++at_;
        if (!type) {
            out_ += token.text;
            return;
        }
        out_ += type->type;
        booleanColumn_ = type->type == u"boolean";
        // at_ is already past DOUBLE, and the translation holds both words, so a following
        // PRECISION is left out.
        if (token.text.compare(u"DOUBLE"_qs, Qt::CaseInsensitive) == 0 &&
            isWord(nextSignificant(), u"PRECISION"))
            skipTo(significantIndex() + 1);
        if (type->dropsLength && nextSignificant().text == u"(")
            skipTo(closingOf(significantIndex()) + 1);
    }

    // DEFAULT 0 or 1 of a boolean column: false or true.
    void booleanDefault() {
        // Turns BIT DEFAULT 1 into boolean DEFAULT true. Any other value is left for step to copy.
        // The reference to value stays good while at_ moves, because tokens_ does not change.
        copyToken();
        const Token& value = nextSignificant();
        if (value.kind == Kind::Number && (value.text == u"0" || value.text == u"1")) {
            while (at_ < significantIndex())
                copyToken();
            out_ += value.text == u"1" ? u"true"_qs : u"false"_qs;
            ++at_;
        }
    }

    static bool isWord(const Token& token, QStringView word) {
        return token.kind == Kind::Word && token.text.compare(word, Qt::CaseInsensitive) == 0;
    }

    qsizetype significantIndex() const {
        qsizetype i = at_;
        while (i < tokens_.size() && tokens_.at(i).kind == Kind::Space)
            ++i;
        return i;
    }

    // Past the last token it gives an empty Space token, so callers can compare without checking
    // the range.
    const Token& nextSignificant() const {
        static const Token none{Kind::Space, QString()};
        const qsizetype i = significantIndex();
        return i < tokens_.size() ? tokens_.at(i) : none;
    }

    // Expects the index of an opening parenthesis. Parentheses in strings and quoted names do not
    // count, being other kinds of token. When none closes it, the last index is returned and the
    // walk ends there.
    qsizetype closingOf(qsizetype open) const {
        int depth = 0;
        for (qsizetype i = open; i < tokens_.size(); ++i) {
            if (tokens_.at(i).kind != Kind::Symbol)
                continue;
            depth += tokens_.at(i).text == u"(" ? 1 : tokens_.at(i).text == u")" ? -1 : 0;
            if (depth == 0)
                return i;
        }
        return tokens_.size() - 1;
    }

    void skipTo(qsizetype index) { at_ = index; }

    void copyToken() {
        out_ += tokens_.at(at_).text;
        ++at_;
    }

    QList<Token> tokens_;
    // The next token to read.
    qsizetype at_ = 0;
    int depth_ = 0;
    bool ended_ = false;
    bool expectColumn_ = false;
    bool typeNext_ = false;
    // Set by the column's type and valid up to the comma that ends the column.
    bool booleanColumn_ = false;
    QString name_;
    QString out_;
};

} // namespace

TranslatedTable translatedTable(const QString& createTable) {
    return TableTranslator(createTable).run();
}

QString translatedNames(const QString& create) {
    QString out;
    for (const Token& token : tokens(create))
        out += token.text;
    return out;
}

} // namespace engine::postgres
