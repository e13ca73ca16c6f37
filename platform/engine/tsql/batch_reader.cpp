#include "engine/tsql/batch_reader.h"

#include "engine/tsql/batch_options.h"

#include <algorithm>

namespace tsql {
namespace {

// Whether the variable is one the translator answers by itself.
bool isTranslatedVariable(const Token& t) {
    return t.text.compare(u"@@IDENTITY", Qt::CaseInsensitive) == 0 ||
           t.text.compare(u"@@VERSION", Qt::CaseInsensitive) == 0;
}

// Whether the text names no variable (@@IDENTITY and @@VERSION apart) and no temporary table.
bool isPlainText(const StatementReader& reader) {
    for (qsizetype i = 0;; ++i) {
        const Token& t = reader.peek(i);
        if (t.kind == TokenKind::End)
            return true;
        if (t.kind == TokenKind::Variable && !isTranslatedVariable(t))
            return false;
        if ((t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName) &&
            t.text.startsWith(u'#'))
            return false;
    }
}

class BatchReader {
public:
    explicit BatchReader(StatementReader& reader)
        : r_(reader) {
        for (const QString& name : {u"@@ROWCOUNT"_qs, u"@@ERROR"_qs, u"@@TRANCOUNT"_qs}) {
            flow_.variables.push_back(
                {name, SqlType::of(TypeKind::Int), int(flow_.variables.size()) + 1});
            TypeName type;
            type.name = u"int"_qs;
            flow_.declaredTypes.push_back(type);
        }
    }

    // A batch that defines a procedure is that alone: the rest of the text is its body.
    BatchFlow read() {
        if ((peek().isWord(u"CREATE") || peek().isWord(u"ALTER")) && isProcedureWord(peek(1)))
            return defineProcedure();
        return batchBody();
    }

    // The statements of a batch, whose first may call a procedure without EXEC.
    BatchFlow batchBody() {
        while (acceptSymbol(u";")) {
        }
        const Token& first = peek();
        if ((first.kind == TokenKind::Word || first.kind == TokenKind::QuotedName) &&
            !StatementReader::startsStatement(first) && !first.isWord(u"GO") &&
            !peek(1).isSymbol(u"(") && !peek(1).isSymbol(u"=")) {
            ++flow_.statements;
            flow_.steps.push_back(exec(false));
        }
        return body();
    }

    // CREATE or ALTER PROCEDURE name [parameters] AS, with the parameters declared; name is set.
    void procedureHeader(QString& name) {
        r_.take();
        r_.take();
        name = r_.qualifiedName().constLast();
        if (peek().isSymbol(u";"))
            notSupported(u"A numbered procedure"_qs, peek().position);
        procedure_ = true;
        const bool parenthesised = acceptSymbol(u"(");
        if (!peek().isWord(u"AS") && !(parenthesised && peek().isSymbol(u")")))
            parameters(r_, true);
        if (parenthesised)
            expectSymbol(u")");
        if (acceptWord(u"WITH")) {
            do {
                if (!acceptWord(u"RECOMPILE") && !acceptWord(u"ENCRYPTION"))
                    r_.fail();
            } while (acceptSymbol(u","));
        }
        if (!acceptWord(u"AS"))
            r_.fail();
    }

    // @p [AS] type [= default] [OUTPUT], ... read from reader into the flow's variables.
    void parameters(StatementReader& reader, bool defaults) {
        do {
            const Token& name = reader.peek();
            if (name.kind != TokenKind::Variable || name.text.startsWith(u"@@"))
                reader.fail();
            reader.take();
            if (reader.peek().isWord(u"AS"))
                reader.take();
            Parameter p;
            p.name = name.text;
            p.typeName = reader.typeName();
            p.type = declaredType(p.typeName);
            if (defaults && reader.peek().isSymbol(u"=")) {
                reader.take();
                p.defaultValue = expressionPiece();
            }
            if (reader.peek().isWord(u"OUTPUT") || reader.peek().isWord(u"OUT")) {
                reader.take();
                p.output = true;
            }
            declareVariable(name, p.typeName);
            flow_.parameters.push_back(p);
            if (!reader.peek().isSymbol(u","))
                break;
            reader.take();
        } while (true);
        if (!reader.atEnd() && &reader != &r_)
            reader.fail();
    }

    BatchFlow body() {
        flow_.plain = isPlainText(r_);
        while (!r_.atEnd()) {
            if (acceptSymbol(u";"))
                continue;
            flow_.steps.push_back(step());
        }
        return std::move(flow_);
    }

private:
    // ---- tokens

    const Token& peek(qsizetype ahead = 0) const { return r_.peek(ahead); }
    bool acceptWord(QStringView word) {
        if (!peek().isWord(word))
            return false;
        r_.take();
        return true;
    }
    bool acceptSymbol(QStringView symbol) {
        if (!peek().isSymbol(symbol))
            return false;
        r_.take();
        return true;
    }
    void expectSymbol(QStringView symbol) {
        if (!acceptSymbol(symbol))
            r_.fail();
    }
    [[noreturn]] static void notSupported(const QString& what, Position at) {
        throw SqlError(ErrorNumber::NotSupported,
                       what + u" is not supported by the server's SQL translation."_qs, at);
    }
    // An optional name of a transaction or savepoint: a plain or quoted name, or a variable's
    // value (refused).
    QString transactionName() {
        const Token& t = peek();
        if (t.kind == TokenKind::Variable)
            notSupported(u"A transaction named by a variable"_qs, t.position);
        if (t.kind == TokenKind::QuotedName ||
            (t.kind == TokenKind::Word && !StatementReader::startsStatement(t) &&
             !t.isWord(u"ELSE") && !t.isWord(u"END")))
            return r_.take().text;
        return QString();
    }

    // ---- pieces

    Piece piece() {
        if (++flow_.pieces > BatchLimit::Statements * 4)
            overLimit(peek().position);
        return Piece{r_.index(), peek().position, int(flow_.variables.size()), flow_.pieces};
    }
    Piece expressionPiece() {
        Piece p = piece();
        r_.expression();
        checkVariables(p);
        return p;
    }
    // Every variable the piece names must be declared before it.
    void checkVariables(const Piece& p) const {
        for (qsizetype i = p.token; i < r_.index(); ++i) {
            const Token& t = r_.peek(i - r_.index());
            if (t.kind == TokenKind::Variable && t.text.startsWith(u"@@"))
                continue;
            if (t.kind == TokenKind::Variable && !declared(t.text, p.declared))
                throw SqlError(137, u"Must declare the variable '"_qs + t.text + u"'."_qs,
                               t.position);
        }
    }
    bool declared(const QString& name, int count) const {
        for (int i = 0; i < count; ++i) {
            if (flow_.variables[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    int variableIndex(const Token& t) const {
        for (size_t i = 0; i < flow_.variables.size(); ++i) {
            if (flow_.variables[i].name.compare(t.text, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        throw SqlError(137, u"Must declare the variable '"_qs + t.text + u"'."_qs, t.position);
    }
    [[noreturn]] static void overLimit(Position at) {
        throw SqlError(BatchLimit::ErrorNumber,
                       u"The batch holds more than %1 statements, or steps nested more than %2 "
                       u"deep: send it in smaller batches."_qs.arg(BatchLimit::Statements)
                           .arg(BatchLimit::Nesting),
                       at);
    }

    static SqlType declaredType(const TypeName& t) {
        return typeNamed(t.name, t.length, t.length, t.scale, t.hasLength, t.position);
    }

    // Adds the variable to the batch's; returns its index.
    int declareVariable(const Token& name, TypeName typeName) {
        if (declared(name.text, int(flow_.variables.size())))
            throw SqlError(134,
                           u"The variable name '"_qs + name.text +
                               u"' has already been declared. Variable names must be unique "
                               u"within a query batch or stored procedure."_qs,
                           name.position);
        const SqlType type = declaredType(typeName);
        // A string declared without a length holds one character, where a CAST gives 30.
        if (!typeName.hasLength && (type.isString() || type.isBinary())) {
            typeName.hasLength = true;
            typeName.length = type.length;
        }
        const int index = int(flow_.variables.size());
        flow_.variables.push_back({name.text, type, index + 1});
        flow_.declaredTypes.push_back(typeName);
        return index;
    }

    // ---- steps

    Step step() {
        if (++flow_.statements > BatchLimit::Statements || depth_ >= BatchLimit::Nesting)
            overLimit(peek().position);
        ++depth_;
        Step s = stepBody();
        --depth_;
        return s;
    }

    Step stepBody() {
        const Token& t = peek();
        Step s;
        s.position = t.position;
        if (t.isWord(u"GO"))
            throw SqlError(ErrorNumber::IncorrectSyntax,
                           u"Incorrect syntax near 'GO': GO ends a batch in client tools and is "
                           u"not a statement; send each batch on its own."_qs,
                           t.position);
        if (t.isWord(u"DECLARE"))
            return declare();
        if (t.isWord(u"SET"))
            return set();
        if (t.isWord(u"IF"))
            return conditional(StepKind::If);
        if (t.isWord(u"WHILE"))
            return conditional(StepKind::While);
        if (t.isWord(u"BEGIN"))
            return begin();
        if (t.isWord(u"COMMIT") || t.isWord(u"ROLLBACK") || t.isWord(u"SAVE"))
            return endTransaction();
        if (t.isWord(u"BREAK") || t.isWord(u"CONTINUE") || t.isWord(u"RETURN")) {
            s.kind = t.isWord(u"BREAK")      ? StepKind::Break
                     : t.isWord(u"CONTINUE") ? StepKind::Continue
                                             : StepKind::Return;
            r_.take();
            if (s.kind == StepKind::Return && !atStepEnd()) {
                if (!procedure_)
                    notSupported(u"RETURN with a value outside a procedure"_qs, peek().position);
                s.pieces.push_back(expressionPiece());
            }
            return s;
        }
        if (t.isWord(u"PRINT")) {
            r_.take();
            s.kind = StepKind::Print;
            s.pieces.push_back(expressionPiece());
            return s;
        }
        if (t.isWord(u"RAISERROR"))
            return raiseError();
        if (t.isWord(u"DBCC") && peek(1).isWord(u"CHECKIDENT"))
            return checkIdent();
        if (t.isWord(u"EXEC") || t.isWord(u"EXECUTE"))
            return exec();
        if ((t.isWord(u"CREATE") || t.isWord(u"ALTER")) && isProcedureWord(peek(1)))
            throw SqlError(111,
                           u"'"_qs + t.text.toUpper() +
                               u" PROCEDURE' must be the first statement in a query batch."_qs,
                           t.position);
        if (t.isWord(u"DROP") && isProcedureWord(peek(1)))
            return dropProcedure();
        return statement();
    }

    // Where a step may end: the text's end, ";", or a word that starts another.
    bool atStepEnd() const {
        const Token& t = peek();
        return t.kind == TokenKind::End || t.isSymbol(u";") ||
               StatementReader::startsStatement(t) || t.isWord(u"ELSE") || t.isWord(u"END") ||
               t.isWord(u"GO");
    }

    Step statement() {
        Step s;
        s.kind = StepKind::Sql;
        s.position = peek().position;
        Piece p = piece();
        r_.statement();
        checkVariables(p);
        if (!atStepEnd())
            r_.fail();
        s.pieces.push_back(p);
        return s;
    }

    Step declare() {
        r_.take();
        Step all;
        all.kind = StepKind::Block;
        all.position = peek().position;
        do {
            const Token& name = peek();
            if (name.kind != TokenKind::Variable || name.text.startsWith(u"@@"))
                r_.fail();
            r_.take();
            acceptWord(u"AS");
            if (peek().isWord(u"TABLE") || peek().isWord(u"CURSOR"))
                notSupported(u"DECLARE of a "_qs + peek().text.toUpper() + u" variable"_qs,
                             peek().position);
            TypeName typeName = r_.typeName();
            Step s;
            s.kind = StepKind::Declare;
            s.position = name.position;
            // SET @v = value of a later statement names it; its own initial value may not.
            if (acceptSymbol(u"="))
                s.pieces.push_back(expressionPiece());
            s.variable = declareVariable(name, typeName);
            all.body.push_back(std::move(s));
        } while (acceptSymbol(u","));
        if (all.body.size() == 1)
            return std::move(all.body.front());
        return all;
    }

    Step set() {
        const Token& setWord = r_.take();
        Step s;
        s.position = setWord.position;
        const Token& target = peek();
        if (target.kind == TokenKind::Variable) {
            s.kind = StepKind::SetVariable;
            s.variable = variableIndex(target);
            if (target.text.startsWith(u"@@"))
                r_.fail();
            r_.take();
            expectSymbol(u"=");
            s.pieces.push_back(expressionPiece());
            return s;
        }
        if (target.kind != TokenKind::Word)
            r_.fail();
        s.kind = StepKind::SetOption;
        s.name = r_.take().text.toUpper();
        if (s.name == u"IDENTITY_INSERT") {
            s.kind = StepKind::IdentityInsert;
            s.name = r_.qualifiedName().constLast();
            s.word = optionValue();
            return s;
        }
        if (s.name == u"TRANSACTION") {
            // SET TRANSACTION ISOLATION LEVEL ...: the words up to the step's end.
            QStringList words;
            while (!atStepEnd())
                words << r_.take().text.toUpper();
            s.word = words.join(u' ');
            refuseOption(s.name, s.word, s.position);
            return s;
        }
        // SET ANSI_NULLS, QUOTED_IDENTIFIER ON: one value for several options.
        QStringList names{s.name};
        while (acceptSymbol(u",")) {
            if (peek().kind != TokenKind::Word)
                r_.fail();
            names << r_.take().text.toUpper();
        }
        s.word = optionValue();
        for (const QString& name : names)
            refuseOption(name, s.word, s.position);
        if (names.size() == 1)
            return s;
        Step all;
        all.kind = StepKind::Block;
        all.position = s.position;
        for (const QString& name : names) {
            s.name = name;
            all.body.push_back(s);
        }
        return all;
    }

    // An option whose value would change answers in ways the server does not follow refuses the
    // whole batch, before any of it runs.
    static void refuseOption(const QString& name, const QString& value, Position at) {
        const std::optional<bool> on = value == u"ON"    ? std::optional<bool>(true)
                                       : value == u"OFF" ? std::optional<bool>(false)
                                                         : std::nullopt;
        if (optionMeaning(name, value, on) == OptionMeaning::Refused)
            notSupported(u"SET "_qs + name + u' ' + value, at);
    }

    // An option's value: a word, a number or a string.
    QString optionValue() {
        const Token& value = peek();
        if (value.kind == TokenKind::Variable)
            notSupported(u"A SET option's value in a variable"_qs, value.position);
        if (value.kind == TokenKind::End || value.isSymbol(u";"))
            r_.fail();
        QString word = r_.take().text.toUpper();
        if (value.isSymbol(u"-") && peek().kind == TokenKind::Integer)
            word += r_.take().text;
        return word;
    }

    // IF condition step [ELSE step], WHILE condition step
    Step conditional(StepKind kind) {
        Step s;
        s.kind = kind;
        s.position = r_.take().position;
        s.pieces.push_back(expressionPiece());
        s.body.push_back(innerStep());
        if (kind != StepKind::If)
            return s;
        while (acceptSymbol(u";")) {
        }
        if (acceptWord(u"ELSE"))
            s.body.push_back(innerStep());
        return s;
    }

    // The one step an IF, ELSE or WHILE governs.
    Step innerStep() {
        while (acceptSymbol(u";")) {
        }
        if (r_.atEnd() || peek().isWord(u"ELSE") || peek().isWord(u"END"))
            r_.fail();
        return step();
    }

    Step begin() {
        Step s;
        s.position = r_.take().position;
        if (acceptWord(u"TRAN") || acceptWord(u"TRANSACTION")) {
            s.kind = StepKind::BeginTran;
            s.name = transactionName();
            if (peek().isWord(u"WITH"))
                notSupported(u"BEGIN TRANSACTION WITH MARK"_qs, peek().position);
            return s;
        }
        if (peek().isWord(u"DISTRIBUTED") || peek().isWord(u"TRY"))
            notSupported(u"BEGIN "_qs + peek().text.toUpper(), peek().position);
        s.kind = StepKind::Block;
        while (!acceptWord(u"END")) {
            if (r_.atEnd())
                r_.fail();
            if (acceptSymbol(u";"))
                continue;
            s.body.push_back(step());
        }
        return s;
    }

    Step endTransaction() {
        Step s;
        const Token& word = r_.take();
        s.position = word.position;
        s.kind = word.isWord(u"COMMIT")     ? StepKind::CommitTran
                 : word.isWord(u"ROLLBACK") ? StepKind::RollbackTran
                                            : StepKind::SaveTran;
        const bool named = acceptWord(u"TRAN") || acceptWord(u"TRANSACTION");
        if (!named && s.kind == StepKind::SaveTran)
            r_.fail();
        if (!named)
            acceptWord(u"WORK");
        if (named)
            s.name = transactionName();
        if (s.kind == StepKind::SaveTran && s.name.isEmpty())
            r_.fail();
        return s;
    }

    Step raiseError() {
        Step s;
        s.kind = StepKind::RaiseError;
        s.position = r_.take().position;
        expectSymbol(u"(");
        if (peek().kind == TokenKind::Integer)
            notSupported(u"RAISERROR with a message number"_qs, peek().position);
        s.pieces.push_back(expressionPiece());
        expectSymbol(u",");
        s.pieces.push_back(expressionPiece());
        expectSymbol(u",");
        s.pieces.push_back(expressionPiece());
        while (acceptSymbol(u","))
            s.pieces.push_back(expressionPiece());
        expectSymbol(u")");
        if (acceptWord(u"WITH")) {
            do {
                if (!acceptWord(u"NOWAIT") && !acceptWord(u"LOG") && !acceptWord(u"SETERROR"))
                    r_.fail();
            } while (acceptSymbol(u","));
        }
        return s;
    }

    // DBCC CHECKIDENT (table [, NORESEED | RESEED [, value]]) [WITH NO_INFOMSGS]
    Step checkIdent() {
        Step s;
        s.kind = StepKind::CheckIdent;
        s.position = r_.take().position;
        r_.take();
        expectSymbol(u"(");
        const Token& table = peek();
        if (table.kind == TokenKind::String || table.kind == TokenKind::NString)
            s.name = r_.take().text.section(u'.', -1).remove(u'[').remove(u']');
        else
            s.name = r_.qualifiedName().constLast();
        if (acceptSymbol(u",")) {
            if (acceptWord(u"NORESEED")) {
                s.word = u"NORESEED"_qs;
            } else if (acceptWord(u"RESEED")) {
                s.word = u"RESEED"_qs;
                if (acceptSymbol(u","))
                    s.pieces.push_back(expressionPiece());
            } else {
                r_.fail();
            }
        }
        expectSymbol(u")");
        if (acceptWord(u"WITH")) {
            if (!acceptWord(u"NO_INFOMSGS"))
                r_.fail();
            s.quiet = true;
        }
        return s;
    }

    static bool isProcedureWord(const Token& t) {
        return t.isWord(u"PROC") || t.isWord(u"PROCEDURE");
    }

    BatchFlow defineProcedure() {
        Step s;
        s.kind = StepKind::DefineProcedure;
        s.position = peek().position;
        s.word = peek().text.toUpper();
        BatchReader definition(r_);
        definition.procedureHeader(s.name);
        definition.body();
        flow_.steps.push_back(std::move(s));
        return std::move(flow_);
    }

    Step dropProcedure() {
        Step s;
        s.kind = StepKind::DropProcedure;
        s.position = r_.take().position;
        r_.take();
        do
            s.names << r_.qualifiedName().constLast();
        while (acceptSymbol(u","));
        return s;
    }

    // EXEC[UTE] [@return =] name [[@parameter =] value | @variable OUTPUT | DEFAULT, ...]
    Step exec(bool keyword = true) {
        Step s;
        s.kind = StepKind::Exec;
        s.position = keyword ? r_.take().position : peek().position;
        if (peek().kind == TokenKind::Variable && peek(1).isSymbol(u"=")) {
            s.variable = variableIndex(peek());
            r_.take();
            r_.take();
        }
        if (peek().isSymbol(u"(") || peek().kind == TokenKind::Variable)
            notSupported(u"EXECUTE of a statement text"_qs, peek().position);
        s.name = r_.qualifiedName().constLast();
        if (atStepEnd())
            return s;
        do
            s.arguments.push_back(argument(s));
        while (acceptSymbol(u","));
        if (!atStepEnd())
            r_.fail();
        return s;
    }

    Argument argument(Step& s) {
        Argument a;
        if (peek().kind == TokenKind::Variable && peek(1).isSymbol(u"=")) {
            a.name = r_.take().text;
            r_.take();
        }
        if (acceptWord(u"DEFAULT"))
            return a;
        const Token& first = peek();
        const bool bare = first.kind == TokenKind::QuotedName ||
                          (first.kind == TokenKind::Word &&
                           !StatementReader::startsStatement(first) && !first.isWord(u"NULL"));
        if (bare && (peek(1).isSymbol(u",") || peek(1).kind == TokenKind::End ||
                     peek(1).isSymbol(u";") || StatementReader::startsStatement(peek(1)) ||
                     peek(1).isWord(u"ELSE") || peek(1).isWord(u"END"))) {
            a.word = r_.take().text;
            return a;
        }
        a.piece = int(s.pieces.size());
        s.pieces.push_back(expressionPiece());
        if (acceptWord(u"OUTPUT") || acceptWord(u"OUT")) {
            if (first.kind != TokenKind::Variable || s.pieces.back().token + 2 != r_.index())
                throw SqlError(179,
                               u"Cannot use the OUTPUT option when passing a constant to a "
                               u"stored procedure."_qs,
                               first.position);
            a.outputVariable = variableIndex(first);
        }
        return a;
    }

    StatementReader& r_;
    BatchFlow flow_;
    int depth_ = 0;
    bool procedure_ = false;
};

} // namespace

bool BatchFlow::isPlainStatement() const {
    return plain && steps.size() == 1 && steps.front().kind == StepKind::Sql;
}

BatchFlow readBatch(StatementReader& reader) {
    return BatchReader(reader).read();
}

BatchFlow readProcedure(StatementReader& reader, QString& name) {
    BatchReader procedure(reader);
    procedure.procedureHeader(name);
    return procedure.body();
}

BatchFlow readWithParameters(StatementReader& reader, StatementReader& declarations) {
    BatchReader batch(reader);
    if (!declarations.atEnd())
        batch.parameters(declarations, false);
    return batch.batchBody();
}

} // namespace tsql
