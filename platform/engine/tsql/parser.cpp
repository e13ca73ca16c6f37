#include "engine/tsql/parser.h"

#include "engine/tsql/tokenizer.h"

#include <QSet>

namespace tsql {
namespace {

// Words that end an expression or a name where an alias could stand.
const QSet<QString>& reservedWords() {
    static const QSet<QString> words = {
        u"ADD"_qs,     u"ALL"_qs,       u"ALTER"_qs,      u"AND"_qs,     u"ANY"_qs,
        u"AS"_qs,      u"ASC"_qs,       u"BEGIN"_qs,      u"BETWEEN"_qs, u"BY"_qs,
        u"CASE"_qs,    u"CHECK"_qs,     u"COLLATE"_qs,    u"COMPUTE"_qs, u"CONSTRAINT"_qs,
        u"CREATE"_qs,  u"CROSS"_qs,     u"DECLARE"_qs,    u"DEFAULT"_qs, u"DELETE"_qs,
        u"DESC"_qs,    u"DISTINCT"_qs,  u"DROP"_qs,       u"ELSE"_qs,    u"END"_qs,
        u"ESCAPE"_qs,  u"EXCEPT"_qs,    u"EXEC"_qs,       u"EXECUTE"_qs, u"EXISTS"_qs,
        u"FOR"_qs,     u"FOREIGN"_qs,   u"FROM"_qs,       u"FULL"_qs,    u"GO"_qs,
        u"GROUP"_qs,   u"HAVING"_qs,    u"IF"_qs,         u"IN"_qs,      u"INNER"_qs,
        u"INSERT"_qs,  u"INTERSECT"_qs, u"INTO"_qs,       u"IS"_qs,      u"JOIN"_qs,
        u"KEY"_qs,     u"LEFT"_qs,      u"LIKE"_qs,       u"NOT"_qs,     u"NULL"_qs,
        u"ON"_qs,      u"OPTION"_qs,    u"OR"_qs,         u"ORDER"_qs,   u"OUTER"_qs,
        u"PRIMARY"_qs, u"PRINT"_qs,     u"REFERENCES"_qs, u"RETURN"_qs,  u"RIGHT"_qs,
        u"SELECT"_qs,  u"SET"_qs,       u"THEN"_qs,       u"TOP"_qs,     u"TRUNCATE"_qs,
        u"UNION"_qs,   u"UNIQUE"_qs,    u"UPDATE"_qs,     u"VALUES"_qs,  u"WHEN"_qs,
        u"WHERE"_qs,   u"WHILE"_qs,     u"WITH"_qs,
    };
    return words;
}

// Statements of the dialect that the translator does not carry out (yet): refused by name.
const QSet<QString>& untranslatedStatements() {
    static const QSet<QString> words = {
        u"ALTER"_qs,    u"BEGIN"_qs,      u"BREAK"_qs,     u"CLOSE"_qs,  u"COMMIT"_qs,
        u"CONTINUE"_qs, u"DEALLOCATE"_qs, u"DECLARE"_qs,   u"DENY"_qs,   u"EXEC"_qs,
        u"EXECUTE"_qs,  u"FETCH"_qs,      u"GOTO"_qs,      u"GRANT"_qs,  u"IF"_qs,
        u"OPEN"_qs,     u"PRINT"_qs,      u"RAISERROR"_qs, u"RETURN"_qs, u"REVOKE"_qs,
        u"ROLLBACK"_qs, u"SAVE"_qs,       u"SET"_qs,       u"USE"_qs,    u"WAITFOR"_qs,
        u"WHILE"_qs,    u"BACKUP"_qs,     u"RESTORE"_qs,   u"DBCC"_qs,   u"KILL"_qs,
        u"SHUTDOWN"_qs,
    };
    return words;
}

} // namespace

class Parser {
    friend class StatementReader;

public:
    explicit Parser(const QString& text)
        : text_(text)
        , tokens_(tokenize(text)) {}

    Batch batch() {
        Batch statements;
        while (!atEnd()) {
            if (acceptSymbol(u";"))
                continue;
            statements.push_back(statement());
            if (!atEnd() && !peek().isSymbol(u";") && !startsStatement(peek()))
                fail();
        }
        return statements;
    }

private:
    // ---- tokens

    const Token& peek(qsizetype ahead = 0) const {
        const qsizetype i = std::min<qsizetype>(pos_ + ahead, qsizetype(tokens_.size()) - 1);
        return tokens_[i];
    }
    bool atEnd() const { return peek().kind == TokenKind::End; }
    const Token& take() {
        const Token& t = peek();
        if (!atEnd())
            ++pos_;
        return t;
    }
    bool acceptWord(QStringView word) {
        if (!peek().isWord(word))
            return false;
        ++pos_;
        return true;
    }
    bool acceptSymbol(QStringView symbol) {
        if (!peek().isSymbol(symbol))
            return false;
        ++pos_;
        return true;
    }
    void acceptEither(QStringView first, QStringView second) {
        if (!acceptWord(first))
            acceptWord(second);
    }
    void expectWord(QStringView word) {
        if (!acceptWord(word))
            fail();
    }
    void expectSymbol(QStringView symbol) {
        if (!acceptSymbol(symbol))
            fail();
    }

    // "Incorrect syntax near" the current token (the last one at the end of the text).
    [[noreturn]] void fail() const {
        const Token& t = atEnd() && pos_ > 0 ? tokens_[pos_ - 1] : peek();
        throw SqlError(ErrorNumber::IncorrectSyntax,
                       u"Incorrect syntax near '"_qs + t.shown() + u"'."_qs, t.position);
    }
    [[noreturn]] static void notSupported(const QString& what, Position at) {
        throw SqlError(ErrorNumber::NotSupported,
                       what + u" is not supported by the server's SQL translation."_qs, at);
    }

    static bool isReserved(const Token& t) {
        return t.kind == TokenKind::Word && reservedWords().contains(t.text.toUpper());
    }
    static bool startsStatement(const Token& t) {
        static const QStringList words = {u"SELECT"_qs,   u"INSERT"_qs, u"UPDATE"_qs, u"DELETE"_qs,
                                          u"TRUNCATE"_qs, u"CREATE"_qs, u"DROP"_qs};
        if (t.kind != TokenKind::Word)
            return false;
        const QString upper = t.text.toUpper();
        return words.contains(upper) || untranslatedStatements().contains(upper);
    }

    // A name: a plain word that is not reserved, or a quoted one.
    bool atName() const {
        const Token& t = peek();
        return t.kind == TokenKind::QuotedName || (t.kind == TokenKind::Word && !isReserved(t));
    }
    QString name() {
        if (!atName())
            fail();
        return take().text;
    }
    // name { . name }, with empty parts for the owner in "db..table".
    QStringList qualifiedName() {
        QStringList parts{name()};
        while (peek().isSymbol(u".")) {
            ++pos_;
            while (acceptSymbol(u"."))
                parts << QString();
            parts << name();
        }
        return parts;
    }

    // ---- statements

    Statement statement() {
        const Token& first = peek();
        Statement s;
        s.position = first.position;
        if (first.isWord(u"SELECT"))
            s.body = SelectStatement{query()};
        else if (first.isWord(u"INSERT"))
            s.body = insert();
        else if (first.isWord(u"UPDATE"))
            s.body = update();
        else if (first.isWord(u"DELETE"))
            s.body = remove();
        else if (first.isWord(u"TRUNCATE"))
            s.body = truncate();
        else if (first.isWord(u"CREATE"))
            s.body = create();
        else if (first.isWord(u"DROP"))
            s.body = drop();
        else if (first.isWord(u"ALTER") && peek(1).isWord(u"TABLE"))
            s.body = alterTable();
        else if (first.kind == TokenKind::Word &&
                 untranslatedStatements().contains(first.text.toUpper()))
            notSupported(first.text.toUpper(), first.position);
        else
            fail();
        return s;
    }

    InsertStatement insert() {
        expectWord(u"INSERT");
        acceptWord(u"INTO");
        InsertStatement s;
        s.tablePosition = peek().position;
        s.table = qualifiedName();
        if (peek().isSymbol(u"(") && !peek(1).isWord(u"SELECT")) {
            ++pos_;
            do {
                s.columnPositions.push_back(peek().position);
                s.columns << name();
            } while (acceptSymbol(u","));
            expectSymbol(u")");
        }
        if (acceptWord(u"VALUES")) {
            do {
                expectSymbol(u"(");
                std::vector<ExprPtr> row;
                do
                    row.push_back(expression());
                while (acceptSymbol(u","));
                expectSymbol(u")");
                s.rows.push_back(std::move(row));
            } while (acceptSymbol(u","));
        } else if (acceptWord(u"DEFAULT")) {
            expectWord(u"VALUES");
            s.defaultValues = true;
        } else if (peek().isWord(u"SELECT") || peek().isSymbol(u"(")) {
            const bool parenthesised = acceptSymbol(u"(");
            s.query = std::make_unique<Query>(query());
            if (parenthesised)
                expectSymbol(u")");
        } else if (peek().isWord(u"EXEC") || peek().isWord(u"EXECUTE")) {
            notSupported(u"INSERT ... EXECUTE"_qs, peek().position);
        } else {
            fail();
        }
        return s;
    }

    TableRefPtr namedTarget() {
        auto target = std::make_unique<TableRef>();
        target->position = peek().position;
        target->names = qualifiedName();
        tableHints();
        return target;
    }

    void refuseTop(const QString& statement) {
        if (peek().isWord(u"TOP"))
            notSupported(statement + u" TOP"_qs, peek().position);
    }

    UpdateStatement update() {
        expectWord(u"UPDATE");
        refuseTop(u"UPDATE"_qs);
        UpdateStatement s;
        s.target = namedTarget();
        expectWord(u"SET");
        do {
            Assignment a;
            a.position = peek().position;
            if (peek().kind == TokenKind::Variable)
                notSupported(u"SET of a variable"_qs, peek().position);
            a.column = qualifiedName();
            expectSymbol(u"=");
            if (!acceptWord(u"DEFAULT"))
                a.value = expression();
            s.assignments.push_back(std::move(a));
        } while (acceptSymbol(u","));
        if (acceptWord(u"FROM"))
            s.from = sources();
        if (acceptWord(u"WHERE"))
            s.where = whereCondition();
        return s;
    }

    DeleteStatement remove() {
        expectWord(u"DELETE");
        refuseTop(u"DELETE"_qs);
        DeleteStatement s;
        acceptWord(u"FROM");
        s.target = namedTarget();
        if (acceptWord(u"FROM"))
            s.from = sources();
        if (acceptWord(u"WHERE"))
            s.where = whereCondition();
        return s;
    }

    ExprPtr whereCondition() {
        if (peek().isWord(u"CURRENT"))
            notSupported(u"WHERE CURRENT OF"_qs, peek().position);
        return expression();
    }

    TruncateStatement truncate() {
        expectWord(u"TRUNCATE");
        expectWord(u"TABLE");
        TruncateStatement s;
        s.position = peek().position;
        s.table = qualifiedName();
        return s;
    }

    StatementBody create() {
        const Position at = peek().position;
        expectWord(u"CREATE");
        if (acceptWord(u"TABLE"))
            return createTable();
        if (acceptWord(u"VIEW"))
            return createView();
        const bool unique = acceptWord(u"UNIQUE");
        clusteredOption();
        if (acceptWord(u"INDEX"))
            return createIndex(unique);
        if (peek().kind == TokenKind::Word)
            notSupported(u"CREATE "_qs + peek().text.toUpper(), at);
        fail();
    }

    CreateTableStatement createTable() {
        CreateTableStatement s;
        s.position = peek().position;
        s.table = qualifiedName();
        expectSymbol(u"(");
        do {
            if (peek().isWord(u"CONSTRAINT") || peek().isWord(u"PRIMARY") ||
                peek().isWord(u"UNIQUE") || peek().isWord(u"FOREIGN") || peek().isWord(u"CHECK"))
                s.constraints.push_back(tableConstraint());
            else
                s.columns.push_back(columnDefinition());
        } while (acceptSymbol(u","));
        expectSymbol(u")");
        filegroup();
        return s;
    }

    void filegroup() {
        if (acceptWord(u"ON")) {
            if (!acceptWord(u"PRIMARY"))
                name();
        }
        if (acceptWord(u"TEXTIMAGE_ON")) {
            if (!acceptWord(u"PRIMARY"))
                name();
        }
    }

    TypeName typeName() {
        TypeName t;
        t.position = peek().position;
        if (peek().kind != TokenKind::Word && peek().kind != TokenKind::QuotedName)
            fail();
        t.name = take().text;
        if (t.name.compare(u"double", Qt::CaseInsensitive) == 0 && acceptWord(u"precision"))
            t.name += u" precision"_qs;
        if (acceptSymbol(u"(")) {
            t.hasLength = true;
            if (acceptWord(u"MAX"))
                t.length = SqlType::kUnlimited;
            else
                t.length = integerLiteral();
            if (acceptSymbol(u","))
                t.scale = integerLiteral();
            expectSymbol(u")");
        }
        return t;
    }

    qint64 integerLiteral() {
        const bool negative = acceptSymbol(u"-");
        if (peek().kind != TokenKind::Integer)
            fail();
        const qint64 value = take().text.toLongLong();
        return negative ? -value : value;
    }

    QStringList nameList() {
        QStringList names;
        expectSymbol(u"(");
        do {
            names << name();
            acceptEither(u"ASC", u"DESC");
        } while (acceptSymbol(u","));
        expectSymbol(u")");
        return names;
    }

    QString referenceActions() {
        QStringList actions;
        while (peek().isWord(u"ON") && (peek(1).isWord(u"DELETE") || peek(1).isWord(u"UPDATE"))) {
            take();
            QString action = u"ON "_qs + take().text.toUpper();
            if (acceptWord(u"CASCADE"))
                action += u" CASCADE"_qs;
            else if (acceptWord(u"NO") && acceptWord(u"ACTION"))
                action += u" NO ACTION"_qs;
            else
                fail();
            actions << action;
        }
        return actions.join(u' ');
    }

    void clusteredOption() { acceptEither(u"CLUSTERED", u"NONCLUSTERED"); }

    ColumnDefinition columnDefinition() {
        ColumnDefinition c;
        c.position = peek().position;
        c.name = name();
        if (peek().isWord(u"AS"))
            notSupported(u"A computed column"_qs, peek().position);
        c.typeName = typeName();
        while (true) {
            if (acceptWord(u"CONSTRAINT"))
                name();
            if (acceptWord(u"NULL")) {
                c.nullable = true;
            } else if (peek().isWord(u"NOT") && peek(1).isWord(u"NULL")) {
                pos_ += 2;
                c.nullable = false;
            } else if (acceptWord(u"IDENTITY")) {
                c.identity = true;
                if (acceptSymbol(u"(")) {
                    c.identitySeed = integerLiteral();
                    expectSymbol(u",");
                    c.identityIncrement = integerLiteral();
                    expectSymbol(u")");
                }
            } else if (acceptWord(u"PRIMARY")) {
                expectWord(u"KEY");
                clusteredOption();
                c.primaryKey = true;
            } else if (acceptWord(u"UNIQUE")) {
                clusteredOption();
                c.unique = true;
            } else if (acceptWord(u"DEFAULT")) {
                c.defaultValue = expression();
            } else if (acceptWord(u"CHECK")) {
                expectSymbol(u"(");
                c.check = expression();
                expectSymbol(u")");
            } else if (acceptWord(u"COLLATE")) {
                c.collation = name();
            } else if (acceptWord(u"ROWGUIDCOL")) {
            } else if (peek().isWord(u"FOREIGN") || peek().isWord(u"REFERENCES")) {
                if (acceptWord(u"FOREIGN"))
                    expectWord(u"KEY");
                expectWord(u"REFERENCES");
                c.references << qualifiedName().constLast();
                if (peek().isSymbol(u"("))
                    c.references << nameList();
                c.referenceActions = referenceActions();
            } else {
                return c;
            }
        }
    }

    TableConstraint tableConstraint() {
        TableConstraint t;
        t.position = peek().position;
        if (acceptWord(u"CONSTRAINT"))
            t.name = name();
        if (acceptWord(u"PRIMARY")) {
            expectWord(u"KEY");
            clusteredOption();
            t.kind = TableConstraint::Kind::PrimaryKey;
            t.columns = nameList();
        } else if (acceptWord(u"UNIQUE")) {
            clusteredOption();
            t.kind = TableConstraint::Kind::Unique;
            t.columns = nameList();
        } else if (acceptWord(u"FOREIGN")) {
            expectWord(u"KEY");
            t.kind = TableConstraint::Kind::ForeignKey;
            t.columns = nameList();
            expectWord(u"REFERENCES");
            t.referencedTable = qualifiedName();
            if (peek().isSymbol(u"("))
                t.referencedColumns = nameList();
            t.referenceActions = referenceActions();
        } else if (acceptWord(u"CHECK")) {
            t.kind = TableConstraint::Kind::Check;
            expectSymbol(u"(");
            t.check = expression();
            expectSymbol(u")");
        } else {
            fail();
        }
        return t;
    }

    AlterTableStatement alterTable() {
        expectWord(u"ALTER");
        expectWord(u"TABLE");
        AlterTableStatement s;
        s.position = peek().position;
        s.table = qualifiedName();
        if (acceptWord(u"ADD")) {
            if (peek().isWord(u"CONSTRAINT") || peek().isWord(u"PRIMARY") ||
                peek().isWord(u"UNIQUE") || peek().isWord(u"FOREIGN") || peek().isWord(u"CHECK"))
                notSupported(u"ALTER TABLE ... ADD CONSTRAINT"_qs, peek().position);
            do
                s.added.push_back(columnDefinition());
            while (acceptSymbol(u","));
            return s;
        }
        if (peek().isWord(u"DROP") && peek(1).isWord(u"COLUMN")) {
            pos_ += 2;
            do {
                s.droppedPositions.push_back(peek().position);
                s.dropped << name();
            } while (acceptSymbol(u","));
            return s;
        }
        if (peek().kind == TokenKind::Word)
            notSupported(u"ALTER TABLE ... "_qs + peek().text.toUpper(), peek().position);
        fail();
    }

    CreateViewStatement createView() {
        CreateViewStatement s;
        s.position = peek().position;
        s.view = qualifiedName();
        if (peek().isSymbol(u"("))
            notSupported(u"A column list of a view"_qs, peek().position);
        expectWord(u"AS");
        s.text = text_.mid(peek().position.offset).trimmed();
        s.query = query();
        return s;
    }

    CreateIndexStatement createIndex(bool unique) {
        CreateIndexStatement s;
        s.unique = unique;
        s.name = name();
        expectWord(u"ON");
        s.position = peek().position;
        s.table = qualifiedName();
        expectSymbol(u"(");
        do {
            IndexColumn c;
            c.name = name();
            if (acceptWord(u"DESC"))
                c.descending = true;
            else
                acceptWord(u"ASC");
            s.columns.push_back(c);
        } while (acceptSymbol(u","));
        expectSymbol(u")");
        if (acceptWord(u"WITH")) {
            do
                take();
            while (acceptSymbol(u","));
        }
        filegroup();
        return s;
    }

    StatementBody drop() {
        expectWord(u"DROP");
        if (acceptWord(u"TABLE")) {
            DropTableStatement s;
            do {
                s.positions.push_back(peek().position);
                s.tables.push_back(qualifiedName());
            } while (acceptSymbol(u","));
            return s;
        }
        if (acceptWord(u"VIEW")) {
            DropViewStatement s;
            do
                s.views.push_back(qualifiedName());
            while (acceptSymbol(u","));
            return s;
        }
        if (acceptWord(u"INDEX")) {
            DropIndexStatement s;
            do
                s.indexes.push_back(qualifiedName());
            while (acceptSymbol(u","));
            return s;
        }
        if (peek().kind == TokenKind::Word)
            notSupported(u"DROP "_qs + peek().text.toUpper(), peek().position);
        fail();
    }

    // ---- queries

    Query query() {
        Query q;
        q.position = peek().position;
        q.cores.push_back(selectCore());
        while (acceptWord(u"UNION")) {
            q.unionAll.push_back(acceptWord(u"ALL"));
            q.cores.push_back(selectCore());
        }
        if (peek().isWord(u"EXCEPT") || peek().isWord(u"INTERSECT"))
            fail();
        if (acceptWord(u"ORDER")) {
            expectWord(u"BY");
            do {
                OrderItem item;
                item.expr = expression();
                if (acceptWord(u"DESC"))
                    item.descending = true;
                else
                    acceptWord(u"ASC");
                q.orderBy.push_back(std::move(item));
            } while (acceptSymbol(u","));
        }
        if (peek().isWord(u"COMPUTE") || peek().isWord(u"FOR") || peek().isWord(u"OPTION"))
            notSupported(peek().text.toUpper(), peek().position);
        return q;
    }

    SelectCore selectCore() {
        SelectCore c;
        c.position = peek().position;
        expectWord(u"SELECT");
        if (acceptWord(u"DISTINCT"))
            c.distinct = true;
        else
            acceptWord(u"ALL");
        if (peek().isWord(u"TOP"))
            c.top = top();
        do
            c.items.push_back(selectItem());
        while (acceptSymbol(u","));
        if (acceptWord(u"INTO"))
            c.into = qualifiedName();
        if (acceptWord(u"FROM"))
            c.from = sources();
        if (acceptWord(u"WHERE"))
            c.where = expression();
        if (acceptWord(u"GROUP")) {
            expectWord(u"BY");
            if (acceptWord(u"ALL"))
                notSupported(u"GROUP BY ALL"_qs, peek().position);
            do
                c.groupBy.push_back(expression());
            while (acceptSymbol(u","));
            if (peek().isWord(u"WITH"))
                notSupported(u"WITH CUBE and WITH ROLLUP"_qs, peek().position);
        }
        if (acceptWord(u"HAVING"))
            c.having = expression();
        return c;
    }

    Top top() {
        Top t;
        t.position = peek().position;
        expectWord(u"TOP");
        if (acceptSymbol(u"(")) {
            t.count = expression();
            expectSymbol(u")");
        } else {
            t.count = primary();
        }
        t.percent = acceptWord(u"PERCENT");
        if (acceptWord(u"WITH")) {
            expectWord(u"TIES");
            t.withTies = true;
        }
        return t;
    }

    SelectItem selectItem() {
        SelectItem item;
        item.position = peek().position;
        // alias = expression
        if ((peek().kind == TokenKind::Word || peek().kind == TokenKind::QuotedName ||
             peek().kind == TokenKind::String) &&
            !isReserved(peek()) && peek(1).isSymbol(u"=")) {
            item.alias = take().text;
            ++pos_;
            item.expr = expression();
            return item;
        }
        // @variable = expression: a value for the batch's variable
        if (peek().kind == TokenKind::Variable && peek(1).isSymbol(u"=")) {
            if (!inBatch_)
                notSupported(u"SELECT into a variable"_qs, peek().position);
            item.alias = take().text;
            item.assignsVariable = true;
            ++pos_;
            item.expr = expression();
            return item;
        }
        item.expr = expression(true);
        if (item.expr->kind == ExprKind::Star)
            return item;
        if (acceptWord(u"AS")) {
            if (peek().kind == TokenKind::String)
                item.alias = take().text;
            else
                item.alias = name();
        } else if (atName() || peek().kind == TokenKind::String) {
            item.alias = take().text;
        }
        return item;
    }

    std::vector<TableRefPtr> sources() {
        std::vector<TableRefPtr> list;
        do
            list.push_back(joinedSource());
        while (acceptSymbol(u","));
        return list;
    }

    std::optional<JoinKind> joinKind() {
        const qsizetype start = pos_;
        std::optional<JoinKind> kind;
        if (acceptWord(u"JOIN"))
            return JoinKind::Inner;
        if (acceptWord(u"INNER"))
            kind = JoinKind::Inner;
        else if (acceptWord(u"LEFT"))
            kind = JoinKind::Left;
        else if (acceptWord(u"RIGHT"))
            kind = JoinKind::Right;
        else if (acceptWord(u"FULL"))
            kind = JoinKind::Full;
        else if (acceptWord(u"CROSS"))
            kind = JoinKind::Cross;
        if (!kind)
            return std::nullopt;
        if (*kind == JoinKind::Left || *kind == JoinKind::Right || *kind == JoinKind::Full)
            acceptWord(u"OUTER");
        if (peek().isWord(u"LOOP") || peek().isWord(u"HASH") || peek().isWord(u"MERGE") ||
            peek().isWord(u"REMOTE"))
            ++pos_; // a join hint changes nothing of the result
        if (!acceptWord(u"JOIN")) {
            pos_ = start;
            fail();
        }
        return kind;
    }

    TableRefPtr joinedSource() {
        TableRefPtr left = primarySource();
        while (const std::optional<JoinKind> kind = joinKind()) {
            auto join = std::make_unique<TableRef>();
            join->kind = TableRef::Kind::Join;
            join->position = left->position;
            join->join = *kind;
            join->left = std::move(left);
            join->right = primarySource();
            if (*kind != JoinKind::Cross) {
                expectWord(u"ON");
                join->on = expression();
            }
            left = std::move(join);
        }
        return left;
    }

    TableRefPtr primarySource() {
        const Position at = peek().position;
        if (acceptSymbol(u"(")) {
            if (peek().isWord(u"SELECT")) {
                auto derived = std::make_unique<TableRef>();
                derived->kind = TableRef::Kind::Derived;
                derived->position = at;
                derived->query = std::make_unique<Query>(query());
                expectSymbol(u")");
                acceptWord(u"AS");
                derived->alias = name();
                return derived;
            }
            TableRefPtr inner = joinedSource();
            expectSymbol(u")");
            return inner;
        }
        auto table = std::make_unique<TableRef>();
        table->position = at;
        table->names = qualifiedName();
        if (peek().isSymbol(u"(") && !isHint(peek(1)))
            notSupported(u"A table-valued function"_qs, at);
        if (acceptWord(u"AS"))
            table->alias = name();
        else if (atName() && !peek().isWord(u"WITH"))
            table->alias = name();
        tableHints();
        return table;
    }

    static bool isHint(const Token& t) {
        static const QSet<QString> hints = {
            u"NOLOCK"_qs,       u"READUNCOMMITTED"_qs, u"READCOMMITTED"_qs, u"REPEATABLEREAD"_qs,
            u"SERIALIZABLE"_qs, u"HOLDLOCK"_qs,        u"UPDLOCK"_qs,       u"XLOCK"_qs,
            u"ROWLOCK"_qs,      u"PAGLOCK"_qs,         u"TABLOCK"_qs,       u"TABLOCKX"_qs,
            u"READPAST"_qs,     u"INDEX"_qs,           u"FASTFIRSTROW"_qs,  u"NOEXPAND"_qs};
        return t.kind == TokenKind::Word && hints.contains(t.text.toUpper());
    }

    // WITH (NOLOCK, ...) or the older (NOLOCK): hints about locks and indexes, which change
    // nothing of a statement's result.
    void tableHints() {
        const bool withWord = peek().isWord(u"WITH") && peek(1).isSymbol(u"(");
        const bool bare = peek().isSymbol(u"(") && isHint(peek(1));
        if (!withWord && !bare)
            return;
        if (withWord)
            ++pos_;
        expectSymbol(u"(");
        int depth = 1;
        while (depth > 0 && !atEnd()) {
            if (peek().isSymbol(u"("))
                ++depth;
            else if (peek().isSymbol(u")"))
                --depth;
            ++pos_;
        }
        if (depth > 0)
            fail();
    }

    // ---- expressions

    ExprPtr node(ExprKind kind, Position at, QString text = {}) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->position = at;
        e->text = std::move(text);
        return e;
    }
    ExprPtr binary(QString op, ExprPtr left, ExprPtr right, Position at) {
        ExprPtr e = node(ExprKind::Binary, at, std::move(op));
        e->args.push_back(std::move(left));
        e->args.push_back(std::move(right));
        return e;
    }

    // allowStar: a select list's "*" or "t.*".
    ExprPtr expression(bool allowStar = false) {
        allowStar_ = allowStar;
        return orExpr();
    }

    ExprPtr orExpr() {
        ExprPtr left = andExpr();
        while (peek().isWord(u"OR")) {
            const Position at = take().position;
            left = binary(u"OR"_qs, std::move(left), andExpr(), at);
        }
        return left;
    }

    ExprPtr andExpr() {
        ExprPtr left = notExpr();
        while (peek().isWord(u"AND")) {
            const Position at = take().position;
            left = binary(u"AND"_qs, std::move(left), notExpr(), at);
        }
        return left;
    }

    ExprPtr notExpr() {
        if (peek().isWord(u"NOT")) {
            ExprPtr e = node(ExprKind::Unary, take().position, u"NOT"_qs);
            e->args.push_back(notExpr());
            return e;
        }
        return predicate();
    }

    ExprPtr predicate() {
        if (peek().isWord(u"EXISTS")) {
            ExprPtr e = node(ExprKind::Exists, take().position);
            expectSymbol(u"(");
            e->query = std::make_unique<Query>(query());
            expectSymbol(u")");
            return e;
        }
        ExprPtr left = additive();
        const Token& t = peek();
        static const QStringList comparisons = {u"="_qs,  u"<>"_qs, u"!="_qs, u"<"_qs, u">"_qs,
                                                u"<="_qs, u">="_qs, u"!<"_qs, u"!>"_qs};
        if (t.kind == TokenKind::Symbol && comparisons.contains(t.text)) {
            take();
            QString op = t.text == u"!="   ? u"<>"_qs
                         : t.text == u"!<" ? u">="_qs
                         : t.text == u"!>" ? u"<="_qs
                                           : t.text;
            if (peek().isWord(u"ALL") || peek().isWord(u"ANY") || peek().isWord(u"SOME"))
                notSupported(u"A comparison with ALL, ANY or SOME"_qs, peek().position);
            return binary(op, std::move(left), additive(), t.position);
        }
        if (t.isWord(u"IS")) {
            ExprPtr e = node(ExprKind::IsNull, take().position);
            e->negated = acceptWord(u"NOT");
            expectWord(u"NULL");
            e->args.push_back(std::move(left));
            return e;
        }
        const qsizetype start = pos_;
        const bool negated = acceptWord(u"NOT");
        if (peek().isWord(u"BETWEEN")) {
            ExprPtr e = node(ExprKind::Between, take().position);
            e->negated = negated;
            e->args.push_back(std::move(left));
            e->args.push_back(additive());
            expectWord(u"AND");
            e->args.push_back(additive());
            return e;
        }
        if (peek().isWord(u"IN")) {
            const Position at = take().position;
            expectSymbol(u"(");
            ExprPtr e;
            if (peek().isWord(u"SELECT")) {
                e = node(ExprKind::InQuery, at);
                e->query = std::make_unique<Query>(query());
                e->args.push_back(std::move(left));
            } else {
                e = node(ExprKind::InList, at);
                e->args.push_back(std::move(left));
                do
                    e->args.push_back(expression());
                while (acceptSymbol(u","));
            }
            expectSymbol(u")");
            e->negated = negated;
            return e;
        }
        if (peek().isWord(u"LIKE")) {
            ExprPtr e = node(ExprKind::Like, take().position);
            e->negated = negated;
            e->args.push_back(std::move(left));
            e->args.push_back(additive());
            if (acceptWord(u"ESCAPE"))
                e->args.push_back(additive());
            return e;
        }
        if (negated) {
            pos_ = start;
            // NOT NULL after a column's default belongs to the column's definition.
            if (!peek(1).isWord(u"NULL"))
                fail();
        }
        return left;
    }

    ExprPtr additive() {
        ExprPtr left = multiplicative();
        while (true) {
            const Token& t = peek();
            if (t.kind != TokenKind::Symbol ||
                !(t.text == u"+" || t.text == u"-" || t.text == u"&" || t.text == u"|" ||
                  t.text == u"^"))
                return left;
            take();
            left = binary(t.text, std::move(left), multiplicative(), t.position);
        }
    }

    ExprPtr multiplicative() {
        ExprPtr left = unary();
        while (true) {
            const Token& t = peek();
            if (t.kind != TokenKind::Symbol ||
                !(t.text == u"*" || t.text == u"/" || t.text == u"%"))
                return left;
            take();
            left = binary(t.text, std::move(left), unary(), t.position);
        }
    }

    ExprPtr unary() {
        const Token& t = peek();
        if (t.isSymbol(u"-") || t.isSymbol(u"+") || t.isSymbol(u"~")) {
            take();
            ExprPtr operand = unary();
            // A negative number is one literal, as SQL Server reads it.
            if (t.text == u"-" &&
                (operand->kind == ExprKind::Integer || operand->kind == ExprKind::Decimal ||
                 operand->kind == ExprKind::Float) &&
                !operand->text.startsWith(u'-')) {
                operand->text.prepend(u'-');
                operand->position = t.position;
                return operand;
            }
            ExprPtr e = node(ExprKind::Unary, t.position, t.text);
            e->args.push_back(std::move(operand));
            return e;
        }
        ExprPtr e = primary();
        while (peek().isWord(u"COLLATE")) {
            ExprPtr c = node(ExprKind::Collate, take().position);
            c->text = name();
            c->args.push_back(std::move(e));
            e = std::move(c);
        }
        return e;
    }

    ExprPtr literal(ExprKind kind) {
        const Token& t = take();
        return node(kind, t.position, t.text);
    }

    ExprPtr primary() {
        const bool allowStar = std::exchange(allowStar_, false);
        const Token& t = peek();
        switch (t.kind) {
        case TokenKind::String:
            return literal(ExprKind::String);
        case TokenKind::NString:
            return literal(ExprKind::NString);
        case TokenKind::Integer:
            return literal(ExprKind::Integer);
        case TokenKind::Decimal:
            return literal(ExprKind::Decimal);
        case TokenKind::Float:
            return literal(ExprKind::Float);
        case TokenKind::Binary:
            return literal(ExprKind::Bytes);
        case TokenKind::Variable:
            return literal(ExprKind::Variable);
        case TokenKind::Symbol:
            if (t.text == u"(") {
                take();
                ExprPtr e;
                if (peek().isWord(u"SELECT")) {
                    e = node(ExprKind::Subquery, t.position);
                    e->query = std::make_unique<Query>(query());
                } else {
                    e = expression();
                }
                expectSymbol(u")");
                return e;
            }
            if (t.text == u"*" && allowStar) {
                take();
                return node(ExprKind::Star, t.position);
            }
            fail();
        case TokenKind::Word:
        case TokenKind::QuotedName:
            return wordExpression(allowStar);
        case TokenKind::End:
            fail();
        }
        fail();
    }

    ExprPtr wordExpression(bool allowStar) {
        const Token& t = peek();
        if (t.kind == TokenKind::Word) {
            if (t.isWord(u"NULL"))
                return node(ExprKind::Null, take().position);
            if (t.isWord(u"CASE"))
                return caseExpression();
            if (t.isWord(u"CAST"))
                return cast();
            if (t.isWord(u"CONVERT"))
                return convert();
            if (t.isWord(u"CURRENT_TIMESTAMP"))
                return node(ExprKind::Function, take().position, u"GETDATE"_qs);
            if (peek(1).isSymbol(u"(") &&
                (!isReserved(t) || t.isWord(u"LEFT") || t.isWord(u"RIGHT")))
                return functionCall();
            if (isReserved(t))
                fail();
        }
        ExprPtr e = node(ExprKind::Column, t.position);
        e->names << take().text;
        while (peek().isSymbol(u".")) {
            take();
            while (acceptSymbol(u"."))
                e->names << QString();
            if (allowStar && peek().isSymbol(u"*")) {
                take();
                e->kind = ExprKind::Star;
                return e;
            }
            e->names << name();
        }
        if (peek().isSymbol(u"(")) // owner.function(...)
            notSupported(u"A user-defined function"_qs, e->position);
        return e;
    }

    ExprPtr functionCall() {
        const Token& t = take();
        ExprPtr e = node(ExprKind::Function, t.position, t.text);
        expectSymbol(u"(");
        if (acceptSymbol(u")"))
            return e;
        if (peek().isSymbol(u"*")) {
            take();
            e->star = true;
        } else {
            e->distinct = acceptWord(u"DISTINCT");
            if (!e->distinct)
                acceptWord(u"ALL");
            do
                e->args.push_back(expression());
            while (acceptSymbol(u","));
        }
        expectSymbol(u")");
        if (peek().isWord(u"OVER"))
            fail(); // SQL Server 2000 has no window functions
        return e;
    }

    ExprPtr cast() {
        ExprPtr e = node(ExprKind::Cast, take().position);
        expectSymbol(u"(");
        e->args.push_back(expression());
        expectWord(u"AS");
        e->typeName = typeName();
        expectSymbol(u")");
        return e;
    }

    ExprPtr convert() {
        ExprPtr e = node(ExprKind::Convert, take().position);
        expectSymbol(u"(");
        e->typeName = typeName();
        expectSymbol(u",");
        e->args.push_back(expression());
        if (acceptSymbol(u","))
            e->args.push_back(expression());
        expectSymbol(u")");
        return e;
    }

    ExprPtr caseExpression() {
        ExprPtr e = node(ExprKind::Case, take().position);
        if (!peek().isWord(u"WHEN")) {
            e->hasOperand = true;
            e->args.push_back(expression());
        }
        if (!peek().isWord(u"WHEN"))
            fail();
        while (acceptWord(u"WHEN")) {
            e->args.push_back(expression());
            expectWord(u"THEN");
            e->args.push_back(expression());
        }
        if (acceptWord(u"ELSE")) {
            e->hasElse = true;
            e->args.push_back(expression());
        }
        expectWord(u"END");
        return e;
    }

    const QString& text_;
    std::vector<Token> tokens_;
    qsizetype pos_ = 0;
    bool allowStar_ = false;
    bool inBatch_ = false; // read for a batch, whose variables a SELECT may assign
};

Batch parse(const QString& text) {
    return Parser(text).batch();
}

StatementReader::StatementReader(const QString& text)
    : parser_(std::make_unique<Parser>(text)) {
    parser_->inBatch_ = true;
}

StatementReader::~StatementReader() = default;

const Token& StatementReader::peek(qsizetype ahead) const {
    return parser_->peek(ahead);
}

const Token& StatementReader::take() {
    return parser_->take();
}

bool StatementReader::atEnd() const {
    return parser_->atEnd();
}

qsizetype StatementReader::index() const {
    return parser_->pos_;
}

void StatementReader::seek(qsizetype index) {
    parser_->pos_ = index;
}

void StatementReader::fail() const {
    parser_->fail();
}

Statement StatementReader::statement() {
    return parser_->statement();
}

ExprPtr StatementReader::expression() {
    return parser_->expression();
}

TypeName StatementReader::typeName() {
    return parser_->typeName();
}

QStringList StatementReader::qualifiedName() {
    return parser_->qualifiedName();
}

bool StatementReader::startsStatement(const Token& token) {
    return Parser::startsStatement(token);
}

} // namespace tsql
