#include "engine/postgres/embedded_ddl.h"

#include "engine/sqlite/collation.h"
#include "engine/tsql/sql_type.h"
#include "engine/tsql/sqlite_writer.h"
#include "engine/tsql/tokenizer.h"
#include "engine/tsql/writer.h"

#include <QRegularExpression>
#include <optional>

namespace engine::postgres {
namespace {

using tsql::Token;
using tsql::TokenKind;

[[noreturn]] void refuse(const QString& what) {
    throw EngineError(ErrorCode::StatementFailed,
                      u"The backup cannot be restored on PostgreSQL: "_qs + what +
                          u". Only what SQL Server's dialect can say moves to PostgreSQL."_qs);
}

QString columnNamed(const QString& table, const QString& column) {
    return u"the column "_qs + table + u'.' + column;
}

std::vector<Token> tokensOf(const QString& text) {
    try {
        return tsql::tokenize(text);
    } catch (const tsql::SqlError&) {
        return {};
    }
}

// The index of the parenthesis that closes the one at open.
size_t closing(const std::vector<Token>& tokens, size_t open) {
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        depth += tokens[i].isSymbol(u"(") ? 1 : tokens[i].isSymbol(u")") ? -1 : 0;
        if (depth == 0)
            return i;
    }
    return tokens.size() - 1;
}

// The commas that part the arguments of the call whose parentheses are at open and close.
std::vector<size_t> topLevelCommas(const std::vector<Token>& tokens, size_t open, size_t close) {
    std::vector<size_t> commas;
    int depth = 0;
    for (size_t i = open + 1; i < close; ++i) {
        depth += tokens[i].isSymbol(u"(") ? 1 : tokens[i].isSymbol(u")") ? -1 : 0;
        if (depth == 0 && tokens[i].isSymbol(u","))
            commas.push_back(i);
    }
    return commas;
}

// The translation's functions that take the arguments of SQL Server's function of their name.
bool sameArguments(const QString& name) {
    static const QStringList names{
        u"getdate"_qs,  u"getutcdate"_qs, u"newid"_qs, u"len"_qs,       u"charindex"_qs,
        u"patindex"_qs, u"substring"_qs,  u"left"_qs,  u"right"_qs,     u"upper"_qs,
        u"lower"_qs,    u"reverse"_qs,    u"ascii"_qs, u"unicode"_qs,   u"isnumeric"_qs,
        u"isdate"_qs,   u"replace"_qs,    u"stuff"_qs, u"replicate"_qs, u"str"_qs,
        u"char"_qs};
    return names.contains(name);
}

// The translator narrows a comparison of a text column on the embedded engine with the range of
// values that can equal the other side, so that the column's index finds them:
// "(column COLLATE ... BETWEEN 'v' AND 'v' || ' ' || char(65535))". The range only narrows a
// condition that holds without it. The index of the range's closing parenthesis when one opens
// at open.
std::optional<size_t> equalTextsRangeEnd(const std::vector<Token>& tokens, size_t open) {
    if (!tokens[open].isSymbol(u"("))
        return std::nullopt;
    size_t i = open + 1;
    while (i < tokens.size() && !tokens[i].isWord(u"BETWEEN") && !tokens[i].isSymbol(u"(") &&
           !tokens[i].isSymbol(u")") && tokens[i].kind != TokenKind::End)
        ++i;
    if (i + 3 >= tokens.size() || !tokens[i].isWord(u"BETWEEN") ||
        tokens[i + 1].kind != TokenKind::String || !tokens[i + 2].isWord(u"AND"))
        return std::nullopt;
    for (size_t j = i + 3; j + 4 < tokens.size() && j < i + 12; ++j) {
        if (tokens[j].isWord(u"char") && tokens[j + 1].isSymbol(u"(") &&
            tokens[j + 2].text == u"65535" && tokens[j + 3].isSymbol(u")") &&
            tokens[j + 4].isSymbol(u")"))
            return j + 4;
    }
    return std::nullopt;
}

// Where a range stood until the ranges are left out.
const QString kRange = u"\u0001"_qs;

// The text without the ranges, each AND-ed to the comparison it narrows, alone or in an OR of
// ranges for the values of an IN.
QString withoutRanges(QString text) {
    static const QRegularExpression narrowing(u"(?:\\(\u0001(?: OR \u0001)*\\)|\u0001) AND "_qs);
    text.remove(narrowing);
    return text.replace(kRange, u"(1 = 1)"_qs);
}

// rtrim(text, ' '), the embedded engine's form of SQL Server's RTRIM(text): the index of its
// argument's comma when the call whose name is at i is one.
std::optional<size_t> blankTrimComma(const std::vector<Token>& tokens, size_t i) {
    if (!tokens[i].isWord(u"rtrim") || !tokens[i + 1].isSymbol(u"("))
        return std::nullopt;
    const size_t close = closing(tokens, i + 1);
    const std::vector<size_t> commas = topLevelCommas(tokens, i + 1, close);
    if (commas.size() != 1 || commas.front() + 2 != close ||
        tokens[commas.front() + 1].kind != TokenKind::String ||
        tokens[commas.front() + 1].text != u" ")
        return std::nullopt;
    return commas.front();
}

// A default, check or view that the translator wrote for the embedded engine, in SQL Server's
// dialect again; nothing when it calls what has no SQL Server form of the same arguments.
std::optional<QString> sqlServerText(const QString& written) {
    const std::vector<Token> tokens = tokensOf(written);
    if (tokens.empty())
        return std::nullopt;
    struct Edit {
        qsizetype from;
        qsizetype to;
        QString text;
    };
    std::vector<Edit> edits;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token& word = tokens[i];
        // A range that narrows a comparison holds wherever the comparison does.
        if (const std::optional<size_t> end = equalTextsRangeEnd(tokens, i)) {
            edits.push_back({word.position.offset, tokens[*end].position.offset + 1, kRange});
            i = *end;
            continue;
        }
        if (const std::optional<size_t> comma = blankTrimComma(tokens, i)) {
            edits.push_back(
                {tokens[*comma].position.offset, tokens[*comma + 2].position.offset, QString()});
            continue;
        }
        // The texts compare under the database's collation without it.
        if (word.isWord(u"COLLATE") && i + 2 < tokens.size() &&
            tokens[i + 1].text.compare(tsql::kDatabaseCollation, Qt::CaseInsensitive) == 0) {
            qsizetype from = word.position.offset;
            const Token& next = tokens[i + 2];
            while ((next.isSymbol(u",") || next.isSymbol(u")")) && from > 0 &&
                   written.at(from - 1) == u' ')
                --from;
            edits.push_back({from, tokens[i + 2].position.offset, QString()});
            continue;
        }
        if (word.kind != TokenKind::Word || !word.text.startsWith(u"tsql_", Qt::CaseInsensitive))
            continue;
        const QString name = word.text.mid(5).toLower();
        if (!tokens[i + 1].isSymbol(u"("))
            return std::nullopt;
        if (sameArguments(name)) {
            edits.push_back({word.position.offset, word.position.offset + 5, QString()});
            continue;
        }
        const size_t close = closing(tokens, i + 1);
        // tsql_like(text, pattern[, escape]) is text LIKE pattern [ESCAPE escape].
        if (name == u"like") {
            const std::vector<size_t> commas = topLevelCommas(tokens, i + 1, close);
            if (commas.empty() || commas.size() > 2)
                return std::nullopt;
            edits.push_back({word.position.offset, tokens[i + 1].position.offset, QString()});
            const QStringList words{u" LIKE"_qs, u" ESCAPE"_qs};
            for (size_t c = 0; c < commas.size(); ++c) {
                const qsizetype at = tokens[commas[c]].position.offset;
                edits.push_back({at, at + 1, words.at(qsizetype(c))});
            }
            continue;
        }
        // tsql_int(value, 'kind') converts as CAST(value AS kind) does.
        if (name != u"int" || close < i + 5 || tokens[close - 1].kind != TokenKind::String ||
            !tokens[close - 2].isSymbol(u","))
            return std::nullopt;
        edits.push_back(
            {word.position.offset, word.position.offset + word.text.size(), u"CAST"_qs});
        edits.push_back({tokens[close - 2].position.offset, tokens[close].position.offset,
                         u" AS "_qs + tokens[close - 1].text});
    }
    QString text = written;
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit)
        text.replace(edit->from, edit->to - edit->from, edit->text);
    return withoutRanges(text);
}

struct Check {
    QString column; // empty: a check of the table
    QString name;   // empty: unnamed
    QString condition;
};

bool isTableConstraint(const Token& token) {
    return token.isWord(u"CONSTRAINT") || token.isWord(u"PRIMARY") || token.isWord(u"UNIQUE") ||
           token.isWord(u"CHECK") || token.isWord(u"FOREIGN");
}

// The checks of a CREATE TABLE statement of the embedded engine, with the columns they belong to.
std::vector<Check> checksOf(const QString& table, const QString& createTable) {
    const std::vector<Token> tokens = tokensOf(createTable);
    if (tokens.empty())
        refuse(u"the definition of the table "_qs + table + u" cannot be read"_qs);
    std::vector<Check> checks;
    int depth = 0;
    bool partStarts = false;
    QString column;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.isSymbol(u"(")) {
            partStarts = ++depth == 1;
            continue;
        }
        if (t.isSymbol(u")")) {
            --depth;
            continue;
        }
        if (depth != 1)
            continue;
        if (t.isSymbol(u",")) {
            partStarts = true;
            continue;
        }
        if (partStarts)
            column = isTableConstraint(t) ? QString() : t.text;
        partStarts = false;
        if (t.isWord(u"CHECK") && i + 1 < tokens.size() && tokens[i + 1].isSymbol(u"(")) {
            const size_t close = closing(tokens, i + 1);
            const qsizetype from = tokens[i + 1].position.offset + 1;
            const QString name =
                i >= 2 && tokens[i - 2].isWord(u"CONSTRAINT") ? tokens[i - 1].text : QString();
            checks.push_back(
                {column, name, createTable.mid(from, tokens[close].position.offset - from)});
            i = close;
        }
    }
    return checks;
}

QString checkClause(const QString& table, const Check& check) {
    const std::optional<QString> condition = sqlServerText(check.condition);
    if (!condition)
        refuse(u"a check of the table "_qs + table +
               u" is written in the embedded engine's own dialect: "_qs + check.condition);
    return (check.name.isEmpty() ? QString()
                                 : u"CONSTRAINT "_qs + tsql::quotedName(check.name) + u' ') +
           u"CHECK ("_qs + *condition + u')';
}

QString quoted(const QString& name) {
    return tsql::quotedName(postgresName(name));
}

QString namesList(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names)
        quoted << engine::postgres::quoted(name);
    return quoted.join(u", "_qs);
}

QString singleText(const sqlite::Database& image, const QString& sql, const QString& argument) {
    const sqlite::Statement statement(image.get(), sql);
    statement.bind(1, argument);
    return statement.step() ? statement.text(0) : QString();
}

struct ColumnFacts {
    QString collation;
    bool autoIncrement = false;
};

ColumnFacts columnFacts(const sqlite::Database& image, const QString& table,
                        const QString& column) {
    const char* collation = nullptr;
    int autoIncrement = 0;
    const int rc = sqlite3_table_column_metadata(image.get(), "main", table.toUtf8().constData(),
                                                 column.toUtf8().constData(), nullptr, &collation,
                                                 nullptr, nullptr, &autoIncrement);
    if (rc != SQLITE_OK)
        sqlite::throwError(image.get(), rc);
    return {QString::fromUtf8(collation), autoIncrement != 0};
}

class TableRebuilder {
public:
    TableRebuilder(const sqlite::Database& image, const QString& table)
        : image_(image)
        , table_(table)
        , definition_(singleText(image,
                                 QStringLiteral("SELECT sql FROM sqlite_schema WHERE "
                                                "type = 'table' AND name = ?1"),
                                 table))
        , checks_(checksOf(table, definition_)) {}

    RebuiltTable run() {
        const sqlite::Statement columns(
            image_.get(), QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                         "pragma_table_info(?1) ORDER BY cid"));
        columns.bind(1, table_);
        QStringList key;
        while (columns.step()) {
            if (columns.text(4).toInt() > 0)
                key << columns.text(0);
        }
        sqlite3_reset(columns.get());
        QStringList parts;
        while (columns.step())
            parts << column(columns, key.size() == 1 && columns.text(4).toInt() > 0);
        if (key.size() > 1)
            parts << u"PRIMARY KEY ("_qs + namesList(key) + u')';
        parts << uniqueConstraints() << references();
        for (const Check& check : checks_) {
            if (check.column.isEmpty())
                parts << checkClause(table_, check);
        }
        rebuilt_.sql =
            u"CREATE TABLE "_qs + quoted(table_) + u" ("_qs + parts.join(u", "_qs) + u')';
        return rebuilt_;
    }

private:
    QString column(const sqlite::Statement& row, bool theKey) {
        const QString name = row.text(0);
        const QString declared = row.text(1);
        const ColumnFacts facts = columnFacts(image_, table_, name);
        QString sql = quoted(name) + u' ';
        if (facts.autoIncrement) {
            rebuilt_.identity = postgresName(name);
            return sql +
                   u"int IDENTITY(%1, 1) PRIMARY KEY"_qs.arg(tsql::notedIdentitySeed(definition_));
        }
        const tsql::SqlType type = tsql::typeOfDeclaration(declared);
        if (declared.isEmpty())
            refuse(columnNamed(table_, name) + u" has no type"_qs);
        if (!type.isKnown())
            refuse(columnNamed(table_, name) + u" has the type "_qs + declared +
                   u", which SQL Server's dialect does not know"_qs);
        sql += type.name();
        if (type.isCharacter() &&
            sqlite::knownCollation(facts.collation) == sqlite::kChineseCollation) {
            sql += u" COLLATE "_qs + tsql::kDatabaseCollation;
            rebuilt_.collated << postgresName(name);
        }
        if (row.text(2).toInt() != 0)
            sql += u" NOT NULL"_qs;
        if (theKey)
            sql += u" PRIMARY KEY"_qs;
        if (sqlite3_column_type(row.get(), 3) != SQLITE_NULL) {
            const std::optional<QString> value = sqlServerText(row.text(3));
            if (!value)
                refuse(u"the default of "_qs + columnNamed(table_, name) +
                       u" is written in the embedded engine's own dialect: "_qs + row.text(3));
            sql += u" DEFAULT ("_qs + *value + u')';
        }
        for (const Check& check : checks_) {
            if (check.column.compare(name, Qt::CaseInsensitive) == 0)
                sql += u' ' + checkClause(table_, check);
        }
        return sql;
    }

    QStringList uniqueConstraints() const {
        QStringList constraints;
        const sqlite::Statement list(
            image_.get(),
            QStringLiteral("SELECT l.name, group_concat(i.name, char(1)) FROM "
                           "pragma_index_list(?1) AS l, pragma_index_info(l.name) AS i WHERE "
                           "l.origin = 'u' GROUP BY l.name ORDER BY min(l.seq) DESC"));
        list.bind(1, table_);
        while (list.step())
            constraints << u"UNIQUE ("_qs + namesList(list.text(1).split(QChar(1))) + u')';
        return constraints;
    }

    QStringList references() const {
        QStringList constraints;
        const sqlite::Statement list(
            image_.get(), QStringLiteral("SELECT id, \"table\", \"from\", \"to\", on_update, "
                                         "on_delete FROM pragma_foreign_key_list(?1) ORDER BY "
                                         "id, seq"));
        list.bind(1, table_);
        QString id;
        QStringList from, to;
        QString parent, actions;
        const auto flush = [&] {
            if (from.isEmpty())
                return;
            constraints << u"FOREIGN KEY ("_qs + namesList(from) + u") REFERENCES "_qs +
                               quoted(parent) +
                               (to.isEmpty() ? QString() : u" ("_qs + namesList(to) + u')') +
                               actions;
            from.clear();
            to.clear();
        };
        while (list.step()) {
            if (list.text(0) != id)
                flush();
            id = list.text(0);
            parent = list.text(1);
            from << list.text(2);
            if (sqlite3_column_type(list.get(), 3) != SQLITE_NULL)
                to << list.text(3);
            actions = action(u"UPDATE"_qs, list.text(4)) + action(u"DELETE"_qs, list.text(5));
        }
        flush();
        return constraints;
    }

    static QString action(const QString& event, const QString& action) {
        return action.compare(u"NO ACTION"_qs, Qt::CaseInsensitive) == 0
                   ? QString()
                   : u" ON "_qs + event + u' ' + action;
    }

    const sqlite::Database& image_;
    QString table_;
    QString definition_;
    std::vector<Check> checks_;
    RebuiltTable rebuilt_;
};

} // namespace

QString postgresName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    return plain.match(name).hasMatch() ? name.toLower() : name;
}

RebuiltTable rebuiltTable(const sqlite::Database& image, const QString& table) {
    return TableRebuilder(image, table).run();
}

QStringList rebuiltIndexes(const sqlite::Database& image, const QString& table) {
    QStringList indexes;
    const sqlite::Statement list(image.get(),
                                 QStringLiteral("SELECT name, \"unique\", partial FROM "
                                                "pragma_index_list(?1) WHERE origin = 'c'"));
    list.bind(1, table);
    while (list.step()) {
        const QString index = list.text(0);
        if (list.text(2).toInt() != 0)
            refuse(u"the index "_qs + index + u" of the table "_qs + table +
                   u" holds only some of its rows"_qs);
        const sqlite::Statement columns(
            image.get(), QStringLiteral("SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE "
                                        "key ORDER BY seqno"));
        columns.bind(1, index);
        QStringList parts;
        while (columns.step()) {
            if (sqlite3_column_type(columns.get(), 0) == SQLITE_NULL)
                refuse(u"the index "_qs + index + u" of the table "_qs + table +
                       u" is on an expression"_qs);
            parts << quoted(columns.text(0)) +
                         (columns.text(1).toInt() != 0 ? u" DESC"_qs : QString());
        }
        indexes << u"CREATE "_qs + (list.text(1).toInt() != 0 ? u"UNIQUE "_qs : QString()) +
                       u"INDEX "_qs + quoted(index) + u" ON "_qs + quoted(table) + u" ("_qs +
                       parts.join(u", "_qs) + u')';
    }
    return indexes;
}

QString rebuiltView(const QString& name, const QString& createView) {
    const std::optional<QString> view = sqlServerText(createView);
    if (!view)
        refuse(u"the view "_qs + name + u" is written in the embedded engine's own dialect"_qs);
    return *view;
}

} // namespace engine::postgres
