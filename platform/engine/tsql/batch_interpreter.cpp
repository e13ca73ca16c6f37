#include "engine/tsql/batch_interpreter.h"

#include "engine/tsql/batch_message.h"
#include "engine/tsql/batch_options.h"
#include "engine/tsql/batch_reader.h"
#include "engine/tsql/batch_statements.h"
#include "engine/tsql/parser.h"
#include "engine/tsql/resolver.h"
#include "engine/tsql/system_procedures.h"

#include <QHash>
#include <map>

namespace tsql {
namespace {

// The texts of batches and procedures whose translations a session keeps.
constexpr size_t kKeptTexts = 256;

// How a step ends its part of the flow.
enum class Flow { Next, Break, Continue, Return };

// The end of the batch, carrying the error that ended it.
struct BatchEnd {
    SqlError error;
};

bool endsBatch(const SqlError& e) {
    // Conversions that fail end the batch in SQL Server; other run-time errors end the statement.
    return e.number() == ErrorNumber::ConversionFailed ||
           e.number() == ErrorNumber::ConvertNumeric ||
           e.number() == ErrorNumber::DatetimeFromString || e.number() == BatchLimit::ErrorNumber;
}

} // namespace

// One run of one batch: the flow, the values of its variables, the engine's text of each piece
// kept for the schema it was written against.
class BatchInterpreter::Run {
public:
    using FlowReader = std::function<BatchFlow(StatementReader&)>;

    // The batch of text.
    Run(BatchInterpreter& owner, const QString& text)
        : Run(owner, text, readBatch, nullptr, u"batch\n"_qs + text) {}

    BatchOutcome run() {
        try {
            compile();
            steps(flow_.steps);
        } catch (const BatchEnd& end) {
            fail(end.error);
        }
        return std::move(outcome_);
    }

private:
    // A procedure or a text of sp_executesql that caller runs: its flow as read reads it.
    // key: what the translations of its pieces are kept by in the session.
    Run(BatchInterpreter& owner, const QString& text, const FlowReader& read, Run* caller,
        const QString& key)
        : owner_(owner)
        , engine_(owner.engine_)
        , session_(owner.session_)
        , expired_(owner.expired_)
        , text_(text)
        , reader_(text)
        , flow_(read(reader_))
        , written_(owner.session_.written[key])
        , depth_(caller ? caller->depth_ + 1 : 0)
        , iterations_(caller ? caller->iterations_ : ownIterations_) {
        values_.resize(flow_.variables.size());
        values_[SessionVariable::RowCount - 1] = 0;
        values_[SessionVariable::Error - 1] = 0;
        if (depth_ > BatchLimit::Nesting)
            throw BatchEnd{SqlError(217, u"Maximum stored procedure, function, trigger, or view "
                                         u"nesting level exceeded (limit 32)."_qs)};
    }

    using Written = WrittenPiece;

    // ---- flow

    Flow steps(const std::vector<Step>& list) {
        for (const Step& s : list) {
            const Flow f = step(s);
            if (f != Flow::Next)
                return f;
        }
        return Flow::Next;
    }

    Flow step(const Step& s) {
        if (expired_())
            throw BatchEnd{SqlError(BatchLimit::ErrorNumber,
                                    u"The batch ran past its time limit and was stopped."_qs,
                                    s.position)};
        switch (s.kind) {
        case StepKind::Block:
            return steps(s.body);
        case StepKind::If:
            if (condition(s))
                return step(s.body.front());
            return s.body.size() > 1 ? step(s.body.back()) : Flow::Next;
        case StepKind::While:
            return loop(s);
        case StepKind::Break:
            return Flow::Break;
        case StepKind::Continue:
            return Flow::Continue;
        case StepKind::Return:
            if (!s.pieces.empty())
                returned_ = evaluate(s).value(0).toInt();
            return Flow::Return;
        default:
            guarded(s);
            return Flow::Next;
        }
    }

    Flow loop(const Step& s) {
        while (condition(s)) {
            if (++iterations_ > BatchLimit::LoopIterations)
                throw BatchEnd{SqlError(BatchLimit::ErrorNumber,
                                        u"The batch's loops ran more than %1 times together and "
                                        u"were stopped."_qs.arg(BatchLimit::LoopIterations),
                                        s.position)};
            const Flow f = step(s.body.front());
            if (f == Flow::Break)
                break;
            if (f == Flow::Return)
                return f;
        }
        return Flow::Next;
    }

    // Runs a step that may fail on its own: its failure is the statement's (@@ERROR), unless it
    // ends the batch.
    void guarded(const Step& s) {
        try {
            simpleStep(s);
            values_[SessionVariable::Error - 1] = 0;
        } catch (const SqlError& e) {
            statementFailed(e);
        } catch (const os::Error& e) {
            statementFailed(SqlError(e.sqlNumber(), e.message()));
        }
    }

    void statementFailed(const SqlError& e) {
        if (endsBatch(e))
            throw BatchEnd{e};
        if (session_.xactAbort && e.number() != 50000) {
            abandonTransaction();
            throw BatchEnd{e};
        }
        values_[SessionVariable::Error - 1] = e.number();
        values_[SessionVariable::RowCount - 1] = 0;
        fail(e);
    }

    void fail(const SqlError& e) {
        if (!outcome_.error)
            outcome_.error = e;
    }

    void simpleStep(const Step& s) {
        switch (s.kind) {
        case StepKind::Sql:
            sql(s);
            return;
        case StepKind::Declare:
            if (!s.pieces.empty())
                assign(s);
            return;
        case StepKind::SetVariable:
            assign(s);
            return;
        case StepKind::Print:
            outcome_.messages << evaluate(s).value(0).toString();
            rowCount(0);
            return;
        case StepKind::RaiseError:
            raiseError(s);
            return;
        case StepKind::SetOption:
            setOption(s);
            rowCount(0);
            return;
        case StepKind::IdentityInsert:
            identityInsert(s);
            return;
        case StepKind::CheckIdent:
            checkIdent(s);
            rowCount(0);
            return;
        case StepKind::Exec:
            exec(s);
            return;
        case StepKind::DefineProcedure:
            defineProcedure(s);
            return;
        case StepKind::DropProcedure:
            dropProcedures(s);
            return;
        default:
            transaction(s);
            rowCount(0);
            return;
        }
    }

    void rowCount(qint64 rows) { values_[SessionVariable::RowCount - 1] = rows; }

    // ---- pieces

    // The statement a step's first piece stands for, read again into a fresh tree: the step's
    // own statement, or a SELECT of the values it needs.
    Statement build(const Step& s) {
        const Piece& p = s.pieces.front();
        reader_.seek(p.token);
        if (s.kind == StepKind::Sql)
            return reader_.statement();
        std::vector<ExprPtr> values;
        switch (s.kind) {
        case StepKind::If:
        case StepKind::While:
            values.push_back(truthOf(reader_.expression()));
            break;
        case StepKind::Print:
            values.push_back(castTo(reader_.expression(), messageType()));
            break;
        case StepKind::CheckIdent:
            values.push_back(castTo(reader_.expression(), plainType(u"bigint"_qs)));
            break;
        case StepKind::Return:
            values.push_back(castTo(reader_.expression(), plainType(u"int"_qs)));
            break;
        case StepKind::RaiseError:
        case StepKind::Exec:
            for (const Piece& each : s.pieces) {
                reader_.seek(each.token);
                values.push_back(reader_.expression());
            }
            break;
        default: // DECLARE and SET of a variable
            values.push_back(castTo(reader_.expression(), flow_.declaredTypes[size_t(s.variable)]));
            break;
        }
        return selectOf(std::move(values), p.position);
    }

    // The step's statement resolved against schema, with the variables declared before it, and
    // written for the engine. Throws SqlError.
    Written translate(const Step& s, Schema schema, const QString& identityInsert,
                      Statement& statement) {
        const Piece& p = s.pieces.front();
        statement = build(s);
        Written w;
        if (auto* select = std::get_if<SelectStatement>(&statement.body))
            prepareSelect(*select, w);
        for (int i = 0; i < p.declared; ++i)
            schema.declare(flow_.variables[size_t(i)]);
        if (auto* insert = std::get_if<InsertStatement>(&statement.body))
            allowIdentityValues(*insert, identityInsert, schema);
        resolve(statement, schema);
        w.sql = engine_.write(statement);
        w.identityInsert = identityInsert;
        w.changesSchema = statement.changesSchema();
        globalTablesOf(statement, w.madeGlobal, w.droppedGlobal);
        return w;
    }

    // Before anything runs, every statement of the batch is translated in the order of the text
    // against the schema the ones before it leave, so that a statement that cannot be translated
    // refuses the whole batch, as SQL Server refuses a batch that does not compile. What depends
    // on which objects exist when it runs (a table made, dropped or looked for under a
    // condition) waits for its turn. Statements that no change of the schema precedes keep what
    // they were written as.
    void compile() {
        Schema schema = engine_.schema();
        const qint64 version = engine_.schemaVersion();
        QString identityInsert = session_.identityInsert;
        bool changed = false;
        const std::function<void(const std::vector<Step>&)> walk =
            [&](const std::vector<Step>& list) {
                for (const Step& s : list) {
                    if (s.kind == StepKind::IdentityInsert)
                        identityInsert = s.word == u"ON" ? s.name : QString();
                    if (!s.pieces.empty())
                        compileStep(s, schema, identityInsert, changed, version);
                    walk(s.body);
                }
            };
        walk(flow_.steps);
    }

    void compileStep(const Step& s, Schema& schema, const QString& identityInsert, bool& changed,
                     qint64 version) {
        const int id = s.pieces.front().id;
        if (!changed) {
            // Written by an earlier run of the same text against the same schema.
            const auto kept = written_.find(id);
            if (kept != written_.end() && kept->second.schemaVersion == version &&
                kept->second.identityInsert == identityInsert && !kept->second.changesSchema)
                return;
        }
        Statement statement;
        try {
            Written w = translate(s, schema, identityInsert, statement);
            if (!changed) {
                w.schemaVersion = version;
                written_[id] = std::move(w);
            }
        } catch (const SqlError& e) {
            if (!dependsOnObjects(e))
                throw BatchEnd{e};
            return;
        }
        if (statement.changesSchema()) {
            applyToSchema(statement, schema);
            changed = true;
        }
    }

    static bool dependsOnObjects(const SqlError& e) {
        return e.number() == ErrorNumber::InvalidObjectName || e.number() == 3701 ||
               e.number() == 2714;
    }

    // The step's statement as the engine runs it now; kept while the schema stays.
    const Written& written(const Step& s) {
        Written& w = written_[s.pieces.front().id];
        const qint64 version = engine_.schemaVersion();
        if (w.schemaVersion == version && w.identityInsert == session_.identityInsert)
            return w;
        // A statement that cannot be translated ends the batch, as one that does not compile.
        try {
            Statement statement;
            w = translate(s, engine_.schema(), session_.identityInsert, statement);
        } catch (const SqlError& e) {
            w.schemaVersion = -1;
            throw BatchEnd{e};
        }
        w.schemaVersion = version;
        return w;
    }

    // SELECT @v = ...: every item assigns a variable, through a conversion to its type.
    void prepareSelect(SelectStatement& select, Written& w) {
        SelectCore& core = select.query.cores.front();
        const bool assigns = !core.items.empty() && core.items.front().assignsVariable;
        for (SelectItem& item : core.items) {
            if (item.assignsVariable != assigns)
                throw SqlError(141,
                               u"A SELECT statement that assigns a value to a variable must not "
                               u"be combined with data-retrieval operations."_qs,
                               item.position);
            if (!assigns)
                continue;
            const int v = variableNamed(item.alias, item.position);
            w.targets.push_back(v);
            item.expr = castTo(std::move(item.expr), flow_.declaredTypes[size_t(v)]);
            item.alias.clear();
        }
        w.result = !assigns && core.into.isEmpty();
    }

    int variableNamed(const QString& name, Position at) const {
        for (size_t i = SessionVariable::Count; i < flow_.variables.size(); ++i) {
            if (flow_.variables[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        }
        throw SqlError(137, u"Must declare the variable '"_qs + name + u"'."_qs, at);
    }

    QVariantList parameters() {
        values_[SessionVariable::TranCount - 1] = session_.tranCount;
        return values_;
    }

    void sql(const Step& s) {
        const Written& w = written(s);
        const QVariantList params = parameters();
        qint64 rows = 0;
        for (qsizetype i = 0; i + 1 < w.sql.size(); ++i)
            rows += engine_.execute(w.sql[i], params);
        const QString& last = w.sql.constLast();
        if (!w.targets.empty()) {
            const std::vector<QVariantList> found = engine_.values(last, params);
            if (!found.empty()) {
                for (size_t i = 0; i < w.targets.size(); ++i)
                    values_[size_t(w.targets[i])] = found.back().value(qsizetype(i));
            }
            rowCount(qint64(found.size()));
            return;
        }
        if (w.result) {
            rowCount(engine_.result(last, params));
            ++outcome_.results;
            return;
        }
        rowCount(rows + engine_.execute(last, params));
        session_.globalTables << w.madeGlobal;
        for (const QString& table : w.droppedGlobal)
            session_.globalTables.removeAll(table);
    }

    // The values the step needs, read as one SELECT.
    QVariantList evaluate(const Step& s) {
        const Written& w = written(s);
        const std::vector<QVariantList> rows = engine_.values(w.sql.constLast(), parameters());
        return rows.empty() ? QVariantList() : rows.front();
    }

    bool condition(const Step& s) {
        try {
            return evaluate(s).value(0).toInt() == 1;
        } catch (const SqlError& e) {
            throw BatchEnd{e};
        } catch (const os::Error& e) {
            throw BatchEnd{SqlError(e.sqlNumber(), e.message())};
        }
    }

    void assign(const Step& s) {
        values_[size_t(s.variable)] = evaluate(s).value(0);
        rowCount(1);
    }

    void raiseError(const Step& s) {
        const QVariantList v = evaluate(s);
        const int severity = v.value(1).toInt();
        const QString message = formatMessage(v.value(0).toString(), v.mid(3));
        rowCount(0);
        if (severity > 18)
            throw SqlError(2754, u"Error severity levels greater than 18 can only be specified by "
                                 u"members of the sysadmin role, using the WITH LOG option."_qs);
        if (severity <= 10) {
            outcome_.messages << message;
            return;
        }
        throw SqlError(50000, message);
    }

    // ---- options and transactions

    // The reader has refused the options that are not followed.
    void setOption(const Step& s) {
        const bool on = s.word == u"ON";
        switch (optionMeaning(s.name, s.word, on)) {
        case OptionMeaning::XactAbort:
            session_.xactAbort = on;
            return;
        case OptionMeaning::NoCount:
            session_.noCount = on;
            return;
        default:
            return;
        }
    }

    void checkIdent(const Step& s) {
        const TableInfo* table = engine_.schema().table(s.name);
        if (!table)
            throw SqlError(2501, u"Cannot find a table or object with the name '"_qs + s.name +
                                     u"'. Check the system catalog."_qs);
        const auto column = std::find_if(table->columns.begin(), table->columns.end(),
                                         [](const ColumnInfo& c) { return c.identity; });
        if (column == table->columns.end())
            throw SqlError(7997,
                           u"'"_qs + table->name + u"' does not contain an identity column."_qs);
        const BatchEngine::IdentityState before = engine_.identity(*table, *column);
        // RESEED without a value takes the column's highest.
        std::optional<qint64> shownColumn = before.highest;
        if (s.word == u"RESEED") {
            const qint64 value =
                s.pieces.empty() ? before.highest.value_or(0) : evaluate(s).value(0).toLongLong();
            engine_.reseed(*table, value);
            if (!s.pieces.empty())
                shownColumn = value;
        }
        if (s.quiet)
            return;
        const auto shown = [](const std::optional<qint64>& v) {
            return v ? QString::number(*v) : u"NULL"_qs;
        };
        outcome_.messages << u"Checking identity information: current identity value '%1', "
                             u"current column value '%2'."_qs.arg(shown(before.current),
                                                                  shown(shownColumn));
        outcome_.messages << u"DBCC execution completed. If DBCC printed error messages, "
                             u"contact your system administrator."_qs;
    }

    // ---- procedures

    void defineProcedure(const Step& s) {
        const bool replace = s.word == u"ALTER";
        if (engine_.schema().table(s.name) || !engine_.storeProcedure(s.name, text_, replace))
            throw replace ? SqlError(ErrorNumber::InvalidObjectName,
                                     u"Invalid object name '"_qs + s.name + u"'."_qs, s.position)
                          : SqlError(2714,
                                     u"There is already an object named '"_qs + s.name +
                                         u"' in the database."_qs,
                                     s.position);
    }

    void dropProcedures(const Step& s) {
        for (const QString& name : s.names) {
            if (!engine_.dropProcedure(name))
                throw SqlError(3701, u"Cannot drop the procedure '"_qs + name +
                                         u"', because it does not exist in the system catalog."_qs);
        }
    }

    void exec(const Step& s) {
        const QVariantList values = argumentValues(s);
        const QString name = s.name.toLower();
        if (name == u"sp_executesql")
            return executeSql(s, values);
        if (name == u"sp_helptext")
            return helpText(s, values);
        if (name == u"sp_rename")
            return rename(s, values);
        std::optional<QString> definition = systemProcedure(s.name);
        if (!definition)
            definition = engine_.procedure(s.name);
        if (!definition)
            throw procedureNotFound(s.name, s.position);
        Run callee(
            owner_, *definition,
            [](StatementReader& r) {
                QString ignored;
                return readProcedure(r, ignored);
            },
            this, u"procedure\n"_qs + *definition);
        call(callee, s, values, 0, s.name);
    }

    // The value of each argument, in their order (null for DEFAULT).
    QVariantList argumentValues(const Step& s) {
        const QVariantList pieces = s.pieces.empty() ? QVariantList() : evaluate(s);
        QVariantList values;
        for (const Argument& a : s.arguments)
            values << (a.word ? QVariant(*a.word) : pieces.value(a.piece));
        return values;
    }

    // sp_executesql @statement [, @declarations [, arguments...]]
    void executeSql(const Step& s, const QVariantList& values) {
        if (s.arguments.empty() || values.value(0).isNull())
            throw SqlError(201,
                           u"Procedure 'sp_executesql' expects parameter '@statement', which "
                           u"was not supplied."_qs,
                           s.position);
        const QString declarations = s.arguments.size() > 1 && s.arguments[1].piece >= 0
                                         ? values.value(s.arguments[1].piece).toString()
                                         : QString();
        Run callee(
            owner_, values.value(0).toString(),
            [&declarations](StatementReader& r) {
                StatementReader declared(declarations);
                return readWithParameters(r, declared);
            },
            this, u"sp_executesql\n"_qs + declarations + u'\n' + values.value(0).toString());
        call(callee, s, values, std::min<int>(2, int(s.arguments.size())), u"sp_executesql"_qs);
    }

    // The callee's parameters from the arguments (from first on), its run, then its output
    // parameters and return value back to the caller's variables.
    void call(Run& callee, const Step& s, const QVariantList& values, int first,
              const QString& procedure) {
        const std::vector<int> bound = callee.bind(s.arguments, values, first, procedure);
        BatchOutcome done = callee.runCalled();
        outcome_.messages << done.messages;
        outcome_.results += done.results;
        if (done.error)
            fail(*done.error);
        for (size_t i = 0; i < bound.size(); ++i) {
            const Argument& a = s.arguments[size_t(first) + i];
            if (a.outputVariable >= 0 && callee.flow_.parameters[size_t(bound[i])].output)
                values_[size_t(a.outputVariable)] =
                    callee.values_[size_t(SessionVariable::Count + bound[i])];
        }
        if (s.variable >= 0)
            values_[size_t(s.variable)] = callee.returned_.value_or(0);
    }

    // The run of a called procedure: a failure that ends the batch ends its caller's too.
    BatchOutcome runCalled() {
        compile();
        steps(flow_.steps);
        return std::move(outcome_);
    }

    // Sets the parameters from the caller's arguments; answers the parameter each argument from
    // first on went to.
    std::vector<int> bind(const std::vector<Argument>& arguments, const QVariantList& values,
                          int first, const QString& procedure) {
        const std::vector<Parameter>& parameters = flow_.parameters;
        std::vector<bool> given(parameters.size(), false);
        std::vector<int> bound;
        bool named = false;
        for (size_t i = size_t(first); i < arguments.size(); ++i) {
            const Argument& a = arguments[i];
            int p = int(i) - first;
            if (!a.name.isEmpty()) {
                named = true;
                p = parameterNamed(a.name);
                if (p < 0)
                    throw SqlError(8145, a.name + u" is not a parameter for procedure "_qs +
                                             procedure + u'.');
            } else if (named) {
                throw SqlError(119, u"Must pass parameter number %1 and subsequent parameters as "
                                    u"'@name = value'. After the form '@name = value' has been "
                                    u"used, all subsequent parameters must be passed in the form "
                                    u"'@name = value'."_qs.arg(i - size_t(first) + 1));
            } else if (p >= int(parameters.size())) {
                throw SqlError(8144, u"Procedure or function "_qs + procedure +
                                         u" has too many arguments specified."_qs);
            }
            bound.push_back(p);
            if (a.piece >= 0 || a.word) {
                given[size_t(p)] = true;
                values_[size_t(SessionVariable::Count + p)] =
                    converted(values.value(qsizetype(i)), parameters[size_t(p)].typeName);
            }
        }
        for (size_t p = 0; p < parameters.size(); ++p) {
            if (given[p])
                continue;
            if (!parameters[p].defaultValue)
                throw SqlError(201, u"Procedure '"_qs + procedure + u"' expects parameter '"_qs +
                                        parameters[p].name + u"', which was not supplied."_qs);
            Step defaultStep;
            defaultStep.kind = StepKind::Declare;
            defaultStep.variable = SessionVariable::Count + int(p);
            defaultStep.pieces.push_back(*parameters[p].defaultValue);
            values_[size_t(defaultStep.variable)] = evaluate(defaultStep).value(0);
        }
        return bound;
    }

    int parameterNamed(const QString& name) const {
        for (size_t p = 0; p < flow_.parameters.size(); ++p) {
            if (flow_.parameters[p].name.compare(name, Qt::CaseInsensitive) == 0)
                return int(p);
        }
        return -1;
    }

    // A value of the caller's converted to a parameter's type, as SQL Server converts it.
    QVariant converted(const QVariant& value, const TypeName& type) {
        auto variable = std::make_unique<Expr>();
        variable->kind = ExprKind::Variable;
        variable->text = u"@value"_qs;
        std::vector<ExprPtr> list;
        list.push_back(castTo(std::move(variable), type));
        Statement statement = selectOf(std::move(list), Position());
        Schema schema;
        schema.declare({u"@value"_qs, typeOfValue(value), 1});
        try {
            resolve(statement, schema);
            const std::vector<QVariantList> rows =
                engine_.values(engine_.write(statement).constLast(), {value});
            return rows.empty() ? QVariant() : rows.front().value(0);
        } catch (const SqlError& e) {
            throw BatchEnd{e};
        }
    }

    // sp_rename 'table', 'new' or sp_rename 'table.column', 'new', 'COLUMN'
    void rename(const Step& s, const QVariantList& values) {
        const QString object = values.value(0).toString();
        const QString newName = values.value(1).toString();
        const bool column = values.value(2).toString().compare(u"COLUMN", Qt::CaseInsensitive) == 0;
        const QString tableName = (column ? object.section(u'.', -2, -2) : object.section(u'.', -1))
                                      .remove(u'[')
                                      .remove(u']');
        const QString columnName =
            column ? object.section(u'.', -1).remove(u'[').remove(u']') : QString();
        const TableInfo* table = engine_.schema().table(tableName);
        if (s.arguments.size() < 2 || !table || (column && !table->column(columnName)))
            throw SqlError(15248, u"Either the parameter @objname is ambiguous or the claimed "
                                  u"@objtype (%1) is wrong."_qs.arg(values.value(2).toString()));
        engine_.rename(*table, column ? table->column(columnName)->name : QString(), newName);
        outcome_.messages << u"Caution: Changing any part of an object name could break scripts "
                             u"and stored procedures."_qs;
    }

    // sp_helptext 'procedure': its definition, a row a line.
    void helpText(const Step& s, const QVariantList& values) {
        const QString name = s.arguments.empty() ? QString() : values.value(0).toString();
        const std::optional<QString> definition =
            engine_.procedure(name.section(u'.', -1).remove(u'[').remove(u']'));
        if (!definition)
            throw SqlError(15009, u"The object '"_qs + name +
                                      u"' does not exist in database or is invalid for this "
                                      u"operation."_qs);
        QStringList lines = definition->split(u'\n');
        for (QString& line : lines)
            line += u'\n';
        rowCount(engine_.textResult(u"Text"_qs, lines));
        ++outcome_.results;
    }

    void identityInsert(const Step& s) {
        const TableInfo* table = engine_.schema().table(s.name);
        if (!table)
            throw SqlError(ErrorNumber::InvalidObjectName,
                           u"Invalid object name '"_qs + s.name + u"'."_qs, s.position);
        if (!table->hasIdentity())
            throw SqlError(8106, u"Table '"_qs + table->name +
                                     u"' does not have the identity property. Cannot perform "
                                     u"SET operation."_qs);
        if (s.word == u"ON")
            session_.identityInsert = table->name;
        else if (s.word == u"OFF")
            session_.identityInsert.clear();
        else
            throw SqlError(ErrorNumber::IncorrectSyntax,
                           u"Incorrect syntax near '"_qs + s.word + u"'."_qs, s.position);
    }

    void transaction(const Step& s) {
        switch (s.kind) {
        case StepKind::BeginTran:
            if (session_.tranCount == 0) {
                engine_.begin();
                session_.transactionName = s.name;
                session_.savepoints.clear();
            }
            ++session_.tranCount;
            return;
        case StepKind::CommitTran:
            if (session_.tranCount == 0)
                throw SqlError(3902, u"The COMMIT TRANSACTION request has no corresponding "
                                     u"BEGIN TRANSACTION."_qs);
            if (--session_.tranCount == 0)
                engine_.commit();
            return;
        case StepKind::SaveTran:
            if (session_.tranCount == 0)
                throw SqlError(628, u"Cannot issue SAVE TRANSACTION when there is no active "
                                    u"transaction."_qs);
            engine_.savepoint(s.name);
            session_.savepoints << s.name;
            return;
        default:
            rollback(s);
            return;
        }
    }

    void rollback(const Step& s) {
        if (session_.tranCount == 0)
            throw SqlError(3903, u"The ROLLBACK TRANSACTION request has no corresponding BEGIN "
                                 u"TRANSACTION."_qs);
        if (s.name.isEmpty() ||
            s.name.compare(session_.transactionName, Qt::CaseInsensitive) == 0) {
            abandonTransaction();
            return;
        }
        const qsizetype at = session_.savepoints.lastIndexOf(s.name);
        if (at < 0)
            throw SqlError(6401, u"Cannot roll back "_qs + s.name +
                                     u". No transaction or savepoint of that name was found."_qs);
        engine_.rollbackTo(s.name);
        session_.savepoints.resize(at + 1);
    }

    void abandonTransaction() {
        if (session_.tranCount == 0)
            return;
        session_.tranCount = 0;
        session_.savepoints.clear();
        session_.transactionName.clear();
        engine_.rollback();
    }

    BatchInterpreter& owner_;
    BatchEngine& engine_;
    BatchSession& session_;
    const std::function<bool()>& expired_;
    const QString text_;
    StatementReader reader_;
    BatchFlow flow_;
    QVariantList values_;
    // Kept in the session by text, for the text's next run.
    std::map<int, Written>& written_;
    const int depth_;
    int ownIterations_ = 0;
    int& iterations_; // of the outermost batch's loops and those of the procedures it calls
    std::optional<int> returned_; // RETURN's value
    BatchOutcome outcome_;
};

BatchInterpreter::BatchInterpreter(BatchEngine& engine, BatchSession& session,
                                   std::function<bool()> expired)
    : engine_(engine)
    , session_(session)
    , expired_(std::move(expired)) {}

BatchOutcome BatchInterpreter::run(const QString& text) {
    if (session_.written.size() > kKeptTexts)
        session_.written.clear();
    return Run(*this, text).run();
}

} // namespace tsql
