#include "engine/tsql/resolver.h"

#include "engine/tsql/builtins.h"
#include "engine/tsql/system_views.h"
#include "engine/tsql/values.h"

namespace tsql {
namespace {

[[noreturn]] void invalidObject(const QString& name, Position at) {
    throw SqlError(ErrorNumber::InvalidObjectName, u"Invalid object name '"_qs + name + u"'."_qs,
                   at);
}

// The table part of [database.][owner.]table.
QString tableName(const QStringList& names) {
    return names.value(names.size() - 1);
}

// One table of a FROM clause as the columns of a statement see it.
struct Source {
    QString exposed;
    bool aliased = false;
    const TableInfo* table = nullptr;
    const Query* derived = nullptr;

    bool answersTo(const QString& qualifier) const {
        return exposed.compare(qualifier, Qt::CaseInsensitive) == 0;
    }
    // The column's declared name and type, if the source has it.
    bool find(const QString& name, QString& declared, SqlType& type) const {
        if (table) {
            const ColumnInfo* c = table->column(name);
            if (!c)
                return false;
            declared = c->name;
            type = c->type;
            return true;
        }
        for (qsizetype i = 0; i < derived->columnNames.size(); ++i) {
            if (derived->columnNames[i].compare(name, Qt::CaseInsensitive) == 0) {
                declared = derived->columnNames[i];
                type = derived->columnTypes[size_t(i)];
                return true;
            }
        }
        return false;
    }
    void appendColumns(QStringList& names, std::vector<SqlType>& types) const {
        if (table) {
            for (const ColumnInfo& c : table->columns) {
                names << c.name;
                types.push_back(c.type);
            }
        } else {
            names << derived->columnNames;
            types.insert(types.end(), derived->columnTypes.begin(), derived->columnTypes.end());
        }
    }
};

struct Scope {
    std::vector<Source> sources;
    const Scope* outer = nullptr;
};

SqlType literalString(TypeKind kind, const QString& text) {
    const int length = kind == TypeKind::NVarChar ? int(text.size()) : codePageLength(text);
    return SqlType::string(kind, std::max(1, length));
}

SqlType integerLiteral(const QString& text) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        return SqlType::decimal(std::min<int>(38, int(text.size())), 0);
    return v >= INT32_MIN && v <= INT32_MAX ? SqlType::of(TypeKind::Int)
                                            : SqlType::decimal(int(text.size()), 0);
}

SqlType decimalLiteral(const QString& text) {
    QString digits = text;
    digits.remove(u'-');
    const qsizetype point = digits.indexOf(u'.');
    const int scale = int(digits.size() - point - 1);
    const int precision = std::max(scale, int(digits.size() - 1));
    return SqlType::decimal(std::clamp(precision, 1, 38), scale);
}

// A decimal for the exact number types, for the rules of decimal arithmetic.
SqlType asDecimal(const SqlType& t) {
    switch (t.kind) {
    case TypeKind::Bit:
        return SqlType::decimal(1, 0);
    case TypeKind::TinyInt:
        return SqlType::decimal(3, 0);
    case TypeKind::SmallInt:
        return SqlType::decimal(5, 0);
    case TypeKind::Int:
        return SqlType::decimal(10, 0);
    case TypeKind::BigInt:
        return SqlType::decimal(19, 0);
    case TypeKind::SmallMoney:
    case TypeKind::Money:
        return SqlType::decimal(19, 4);
    default:
        return t;
    }
}

SqlType decimalResult(const QString& op, const SqlType& left, const SqlType& right) {
    const SqlType a = asDecimal(left), b = asDecimal(right);
    int precision = 0, scale = 0;
    if (op == u"+" || op == u"-") {
        scale = std::max(a.scale, b.scale);
        precision = std::max(a.precision - a.scale, b.precision - b.scale) + scale + 1;
    } else if (op == u"*") {
        scale = a.scale + b.scale;
        precision = a.precision + b.precision + 1;
    } else if (op == u"/") {
        scale = std::max(6, a.scale + b.precision + 1);
        precision = a.precision - a.scale + b.scale + scale;
    } else {
        scale = std::max(a.scale, b.scale);
        precision = std::min(a.precision - a.scale, b.precision - b.scale) + scale;
    }
    if (precision > 38) {
        scale = std::max(0, scale - (precision - 38));
        precision = 38;
    }
    return SqlType::decimal(precision, std::min(scale, precision));
}

SqlType arithmeticType(const QString& op, const SqlType& left, const SqlType& right) {
    const auto characterOrNull = [](const SqlType& t) {
        return t.isCharacter() || t.kind == TypeKind::Null;
    };
    if (op == u"+" && characterOrNull(left) && characterOrNull(right) &&
        (left.isCharacter() || right.isCharacter())) {
        SqlType t = higherType(left, right);
        t.length = left.length == SqlType::kUnlimited || right.length == SqlType::kUnlimited
                       ? SqlType::kUnlimited
                       : std::min(left.length + right.length, t.isUnicode() ? 4000 : 8000);
        return t;
    }
    if (op == u"&" || op == u"|" || op == u"^")
        return higherType(left, right);
    SqlType t = higherType(left, right);
    if (t.isCharacter())
        t = SqlType::of(
            TypeKind::Int); // a string meets a string with - * / %: an error at run time
    if (t.kind == TypeKind::Decimal && (left.isExactNumeric() || left.kind == TypeKind::Null) &&
        (right.isExactNumeric() || right.kind == TypeKind::Null))
        return decimalResult(op, left.kind == TypeKind::Null ? right : left,
                             right.kind == TypeKind::Null ? left : right);
    if (t.kind == TypeKind::Bit)
        return SqlType::of(TypeKind::Int);
    return t;
}

class Resolver {
public:
    explicit Resolver(const Schema& schema)
        : schema_(schema) {}

    void statement(Statement& s) {
        std::visit([this](auto& body) { resolveBody(body); }, s.body);
    }

private:
    // ---- tables

    // The table or view, else SQL Server's system view, of that name.
    const TableInfo* table(const QStringList& names, Position at) const {
        const TableInfo* t = schema_.table(tableName(names));
        if (!t)
            t = systemView(names);
        if (!t)
            invalidObject(names.join(u'.'), at);
        return t;
    }

    // A table a statement changes: never a system view.
    const TableInfo* writable(const QStringList& names, Position at) const {
        const TableInfo* t = table(names, at);
        if (t == systemView(names))
            throw SqlError(259, u"Ad hoc updates to system catalogs are not allowed."_qs, at);
        return t;
    }

    void addSources(TableRef& ref, Scope& scope) {
        switch (ref.kind) {
        case TableRef::Kind::Named: {
            ref.table = table(ref.names, ref.position);
            scope.sources.push_back(
                Source{ref.exposedName(), !ref.alias.isEmpty(), ref.table, nullptr});
            return;
        }
        case TableRef::Kind::Derived:
            query(*ref.query, nullptr);
            scope.sources.push_back(Source{ref.alias, true, nullptr, ref.query.get()});
            return;
        case TableRef::Kind::Join:
            addSources(*ref.left, scope);
            addSources(*ref.right, scope);
            if (ref.on)
                condition(*ref.on, scope);
            return;
        }
    }

    void fromClause(std::vector<TableRefPtr>& from, Scope& scope) {
        for (TableRefPtr& ref : from)
            addSources(*ref, scope);
    }

    // ---- queries

    void query(Query& q, const Scope* outer) {
        for (size_t i = 0; i < q.cores.size(); ++i) {
            Scope scope;
            scope.outer = outer;
            core(q.cores[i], scope, i == 0 ? &q : nullptr);
            if (i == 0 && q.cores.size() == 1)
                orderBy(q, scope);
        }
        if (q.cores.size() > 1) {
            for (size_t i = 1; i < q.cores.size(); ++i) {
                Query other;
                resultColumns(q.cores[i], other);
                if (other.columnNames.size() != q.columnNames.size())
                    throw SqlError(205,
                                   u"All queries in an SQL statement containing a UNION operator "
                                   u"must have an equal number of expressions in their target "
                                   u"lists."_qs,
                                   q.cores[i].position);
                for (size_t c = 0; c < q.columnTypes.size(); ++c)
                    q.columnTypes[c] = higherType(q.columnTypes[c], other.columnTypes[c]);
            }
            Scope results;
            results.outer = outer;
            for (OrderItem& item : q.orderBy)
                orderItem(*item.expr, results, q, true);
        }
    }

    void core(SelectCore& c, Scope& scope, Query* result) {
        fromClause(c.from, scope);
        if (c.top)
            value(*c.top->count, scope);
        for (SelectItem& item : c.items) {
            if (item.expr->kind == ExprKind::Star)
                star(*item.expr, scope);
            else
                value(*item.expr, scope);
        }
        if (c.where)
            condition(*c.where, scope);
        for (ExprPtr& g : c.groupBy)
            value(*g, scope);
        if (c.having)
            condition(*c.having, scope);
        if (result)
            resultColumns(c, *result, &scope);
    }

    void star(Expr& e, const Scope& scope) {
        if (e.names.isEmpty())
            return;
        for (const Source& s : scope.sources) {
            if (s.answersTo(e.names.constLast())) {
                e.qualifier = s.exposed;
                return;
            }
        }
        invalidObject(e.names.join(u'.'), e.position);
    }

    static void resultColumns(const SelectCore& c, Query& q, const Scope* scope = nullptr) {
        q.columnNames.clear();
        q.columnTypes.clear();
        for (const SelectItem& item : c.items) {
            const Expr& e = *item.expr;
            if (e.kind == ExprKind::Star) {
                if (!scope)
                    throw SqlError(ErrorNumber::NotSupported,
                                   u"* in the second query of a UNION is not supported by the "
                                   u"server's SQL translation."_qs,
                                   e.position);
                for (const Source& s : scope->sources) {
                    if (e.qualifier.isEmpty() || s.exposed == e.qualifier)
                        s.appendColumns(q.columnNames, q.columnTypes);
                }
                continue;
            }
            q.columnNames << (!item.alias.isEmpty()        ? item.alias
                              : e.kind == ExprKind::Column ? e.names.constLast()
                                                           : QString());
            q.columnTypes.push_back(e.type);
        }
    }

    void orderBy(Query& q, Scope& scope) {
        for (OrderItem& item : q.orderBy)
            orderItem(*item.expr, scope, q, false);
    }

    // An ORDER BY term: a position, an alias of the select list, or an expression (only an alias
    // or a position after a UNION).
    void orderItem(Expr& e, Scope& scope, const Query& q, bool resultsOnly) {
        if (e.kind == ExprKind::Integer) {
            const int position = e.text.toInt();
            if (position < 1 || position > q.columnNames.size())
                throw SqlError(108,
                               u"The ORDER BY position number %1 is out of range of the number "
                               u"of items in the select list."_qs.arg(e.text),
                               e.position);
            e.type = q.columnTypes[size_t(position - 1)];
            return;
        }
        if (e.kind == ExprKind::Column && e.names.size() == 1) {
            for (qsizetype i = 0; i < q.columnNames.size(); ++i) {
                if (!q.columnNames[i].isEmpty() &&
                    q.columnNames[i].compare(e.names.front(), Qt::CaseInsensitive) == 0) {
                    e.columnName = q.columnNames[i];
                    e.type = q.columnTypes[size_t(i)];
                    return;
                }
            }
        }
        if (resultsOnly)
            throw SqlError(104,
                           u"ORDER BY items must appear in the select list if the statement "
                           u"contains a UNION operator."_qs,
                           e.position);
        value(e, scope);
    }

    // ---- expressions

    void condition(Expr& e, Scope& scope) { value(e, scope); }

    void column(Expr& e, const Scope& scope) {
        const QString name = e.names.constLast();
        const QString qualifier = e.names.size() > 1 ? e.names[e.names.size() - 2] : QString();
        for (const Scope* s = &scope; s; s = s->outer) {
            const Source* found = nullptr;
            bool qualifierMatched = false;
            for (const Source& source : s->sources) {
                if (!qualifier.isEmpty() && !source.answersTo(qualifier))
                    continue;
                qualifierMatched = true;
                QString declared;
                SqlType type;
                if (!source.find(name, declared, type))
                    continue;
                if (found)
                    throw SqlError(ErrorNumber::AmbiguousColumnName,
                                   u"Ambiguous column name '"_qs + name + u"'."_qs, e.position);
                found = &source;
                e.qualifier = source.exposed;
                e.columnName = declared;
                e.type = type;
            }
            if (found)
                return;
            if (qualifierMatched)
                break;
        }
        if (!qualifier.isEmpty() && !anySourceAnswers(scope, qualifier))
            throw SqlError(107,
                           u"The column prefix '"_qs + qualifier +
                               u"' does not match with a table name or alias name used in the "
                               u"query."_qs,
                           e.position);
        throw SqlError(ErrorNumber::InvalidColumnName,
                       u"Invalid column name '"_qs + name + u"'."_qs, e.position);
    }

    static bool anySourceAnswers(const Scope& scope, const QString& qualifier) {
        for (const Scope* s = &scope; s; s = s->outer) {
            for (const Source& source : s->sources) {
                if (source.answersTo(qualifier))
                    return true;
            }
        }
        return false;
    }

    void subquery(Query& q, const Scope& scope) { query(q, &scope); }

    void function(Expr& e, Scope& scope) {
        const Builtin* b = builtin(e.text);
        if (!b)
            throw SqlError(ErrorNumber::NotBuiltInFunction,
                           u"'"_qs + e.text + u"' is not a recognized function name."_qs,
                           e.position);
        e.text = b->name;
        const int count = e.star ? 1 : int(e.args.size());
        if (count < b->minArgs || count > b->maxArgs || (e.star && b->name != u"COUNT"))
            throw SqlError(ErrorNumber::InvalidArguments,
                           u"The "_qs + b->name.toLower() +
                               u" function requires %1 argument(s)."_qs.arg(
                                   b->minArgs == b->maxArgs
                                       ? QString::number(b->minArgs)
                                       : u"%1 to %2"_qs.arg(b->minArgs).arg(b->maxArgs)),
                           e.position);
        size_t first = 0;
        if (b->datePartFirst) {
            Expr& part = *e.args.front();
            const QString canonical = part.kind == ExprKind::Column && part.names.size() == 1
                                          ? datePartName(part.names.front())
                                          : QString();
            if (canonical.isEmpty())
                throw SqlError(ErrorNumber::NotRecognizedOption,
                               u"'"_qs + part.names.join(u'.') + u"' is not a recognized "_qs +
                                   b->name.toLower() + u" option."_qs,
                               part.position);
            part.kind = ExprKind::String;
            part.text = canonical;
            part.type = literalString(TypeKind::VarChar, canonical);
            first = 1;
        }
        for (size_t i = first; i < e.args.size(); ++i)
            value(*e.args[i], scope);
        if ((b->name == u"SUM" || b->name == u"AVG") && e.args.front()->type.isCharacter())
            throw SqlError(8117,
                           u"Operand data type "_qs +
                               e.args.front()->type.name().section(u'(', 0, 0) +
                               u" is invalid for "_qs + b->name.toLower() + u" operator."_qs,
                           e.position);
        e.type = b->result(e.args);
    }

    void cast(Expr& e, Scope& scope) {
        for (ExprPtr& a : e.args)
            value(*a, scope);
        const TypeName& t = e.typeName;
        // CAST and CONVERT give a character type without a length 30 characters.
        e.castType =
            typeNamed(t.name, t.hasLength ? t.length : 30, t.length, t.scale, true, t.position);
        if (!t.hasLength && e.castType.kind == TypeKind::Decimal)
            e.castType = SqlType::decimal(18, 0);
        if (e.kind == ExprKind::Convert && e.args.size() > 1 &&
            e.args[1]->kind != ExprKind::Integer)
            throw SqlError(ErrorNumber::NotSupported,
                           u"A CONVERT style that is not a number is not supported by the "
                           u"server's SQL translation."_qs,
                           e.args[1]->position);
        e.type = e.castType;
    }

    void value(Expr& e, Scope& scope) {
        switch (e.kind) {
        case ExprKind::Null:
            e.type = SqlType::of(TypeKind::Null);
            return;
        case ExprKind::String:
            e.type = literalString(TypeKind::VarChar, e.text);
            return;
        case ExprKind::NString:
            e.type = literalString(TypeKind::NVarChar, e.text);
            return;
        case ExprKind::Integer:
            e.type = integerLiteral(e.text);
            return;
        case ExprKind::Decimal:
            e.type = decimalLiteral(e.text);
            return;
        case ExprKind::Float:
            e.type = SqlType::of(TypeKind::Float);
            return;
        case ExprKind::Bytes:
            e.type = SqlType::string(TypeKind::VarBinary, std::max(1, int(e.text.size() + 1) / 2));
            return;
        case ExprKind::Column:
            column(e, scope);
            return;
        case ExprKind::Star:
            throw SqlError(ErrorNumber::IncorrectSyntax, u"Incorrect syntax near '*'."_qs,
                           e.position);
        case ExprKind::Variable:
            if (const VariableInfo* v = schema_.variable(e.text)) {
                e.type = v->type;
                e.parameter = v->parameter;
                return;
            }
            if (e.text.compare(u"@@IDENTITY", Qt::CaseInsensitive) == 0) {
                e.text = u"@@IDENTITY"_qs;
                e.type = SqlType::decimal(38, 0);
                return;
            }
            if (e.text.compare(u"@@VERSION", Qt::CaseInsensitive) == 0) {
                e.text = u"@@VERSION"_qs;
                e.type = SqlType::string(TypeKind::NVarChar, 300);
                return;
            }
            throw SqlError(137, u"Must declare the variable '"_qs + e.text + u"'."_qs, e.position);
        case ExprKind::Unary: {
            value(*e.args.front(), scope);
            const SqlType& operand = e.args.front()->type;
            // A string or a bit negated is a number: the string converted to int.
            e.type = e.text == u"NOT" ? SqlType::of(TypeKind::Bit)
                     : operand.kind == TypeKind::Bit || operand.isCharacter()
                         ? SqlType::of(TypeKind::Int)
                         : operand;
            return;
        }
        case ExprKind::Binary:
            value(*e.args[0], scope);
            value(*e.args[1], scope);
            if (e.text == u"+" && (!e.args[0]->type.isKnown() || !e.args[1]->type.isKnown()))
                throw SqlError(ErrorNumber::NotSupported,
                               u"+ with a column declared without a type (concatenation or "
                               u"addition?) is not supported by the server's SQL translation."_qs,
                               e.position);
            e.type = isArithmetic(e.text) ? arithmeticType(e.text, e.args[0]->type, e.args[1]->type)
                                          : SqlType::of(TypeKind::Bit);
            return;
        case ExprKind::Function:
            function(e, scope);
            return;
        case ExprKind::Cast:
        case ExprKind::Convert:
            cast(e, scope);
            return;
        case ExprKind::Case:
            caseValue(e, scope);
            return;
        case ExprKind::Between:
        case ExprKind::InList:
        case ExprKind::Like:
        case ExprKind::IsNull:
            for (ExprPtr& a : e.args)
                value(*a, scope);
            e.type = SqlType::of(TypeKind::Bit);
            return;
        case ExprKind::InQuery:
            value(*e.args.front(), scope);
            subquery(*e.query, scope);
            e.type = SqlType::of(TypeKind::Bit);
            return;
        case ExprKind::Exists:
            subquery(*e.query, scope);
            e.type = SqlType::of(TypeKind::Bit);
            return;
        case ExprKind::Subquery:
            subquery(*e.query, scope);
            e.type = e.query->columnTypes.empty() ? SqlType{} : e.query->columnTypes.front();
            return;
        case ExprKind::Collate:
            value(*e.args.front(), scope);
            e.type = e.args.front()->type;
            return;
        }
    }

    static bool isArithmetic(const QString& op) {
        return op == u"+" || op == u"-" || op == u"*" || op == u"/" || op == u"%" || op == u"&" ||
               op == u"|" || op == u"^";
    }

    void caseValue(Expr& e, Scope& scope) {
        for (ExprPtr& a : e.args)
            value(*a, scope);
        SqlType t = SqlType::of(TypeKind::Null);
        const size_t first = e.hasOperand ? 1 : 0;
        const size_t pairsEnd = e.args.size() - (e.hasElse ? 1 : 0);
        for (size_t i = first + 1; i < pairsEnd; i += 2)
            t = higherType(t, e.args[i]->type);
        if (e.hasElse)
            t = higherType(t, e.args.back()->type);
        e.type = t;
    }

    // ---- statements

    void resolveBody(SelectStatement& s) {
        query(s.query, nullptr);
        const QStringList& into = s.query.cores.front().into;
        if (into.isEmpty())
            return;
        if (schema_.table(tableName(into)))
            alreadyExists(tableName(into), s.query.position);
        QStringList seen;
        for (const QString& name : s.query.columnNames) {
            if (name.isEmpty())
                throw SqlError(1038,
                               u"An object or column name is missing or empty. For SELECT INTO "
                               u"statements, verify each column has a name."_qs,
                               s.query.position);
            if (seen.contains(name, Qt::CaseInsensitive))
                throw SqlError(2705,
                               u"Column names in each table must be unique. Column name '"_qs +
                                   name + u"' in table '"_qs + tableName(into) +
                                   u"' is specified more than once."_qs,
                               s.query.position);
            seen << name;
        }
    }

    [[noreturn]] static void alreadyExists(const QString& name, Position at) {
        throw SqlError(
            2714, u"There is already an object named '"_qs + name + u"' in the database."_qs, at);
    }

    void resolveBody(InsertStatement& s) {
        s.resolvedTable = writable(s.table, s.tablePosition);
        if (s.columns.isEmpty()) {
            for (const ColumnInfo& c : s.resolvedTable->columns) {
                if (!c.identity)
                    s.columns << c.name;
            }
        } else {
            for (qsizetype i = 0; i < s.columns.size(); ++i) {
                const ColumnInfo* c = s.resolvedTable->column(s.columns[i]);
                if (!c)
                    throw SqlError(ErrorNumber::InvalidColumnName,
                                   u"Invalid column name '"_qs + s.columns[i] + u"'."_qs,
                                   s.columnPositions[size_t(i)]);
                if (c->identity)
                    throw SqlError(544,
                                   u"Cannot insert explicit value for identity column in table "
                                   u"'"_qs +
                                       s.resolvedTable->name +
                                       u"' when IDENTITY_INSERT is set to OFF."_qs,
                                   s.columnPositions[size_t(i)]);
                s.columns[i] = c->name;
            }
        }
        Scope none;
        for (std::vector<ExprPtr>& row : s.rows) {
            if (row.size() != size_t(s.columns.size()))
                mismatch(s);
            for (ExprPtr& v : row)
                value(*v, none);
        }
        if (s.query) {
            query(*s.query, nullptr);
            if (s.query->columnNames.size() != s.columns.size())
                mismatch(s);
        }
    }

    [[noreturn]] static void mismatch(const InsertStatement& s) {
        throw SqlError(213,
                       u"Insert Error: Column name or number of supplied values does not match "
                       u"table definition."_qs,
                       s.tablePosition);
    }

    // The source of the FROM clause that an UPDATE or DELETE names as its target: the one whose
    // alias it is; else the table of that name when the FROM clause holds it once, or when it
    // holds it several times the one reference without an alias. Null when the FROM clause does
    // not hold it (the target is then a table of its own).
    static const TableRef* targetIn(const std::vector<TableRefPtr>& from, const TableRef& target) {
        std::vector<const TableRef*> named;
        for (const TableRefPtr& ref : from)
            collectNamed(*ref, named);
        const QString wanted = tableName(target.names);
        std::vector<const TableRef*> sameTable, unaliased;
        for (const TableRef* ref : named) {
            if (!ref->alias.isEmpty() && ref->alias.compare(wanted, Qt::CaseInsensitive) == 0)
                return ref;
            if (tableName(ref->names).compare(wanted, Qt::CaseInsensitive) == 0) {
                sameTable.push_back(ref);
                if (ref->alias.isEmpty())
                    unaliased.push_back(ref);
            }
        }
        if (sameTable.size() == 1)
            return sameTable.front();
        if (sameTable.empty())
            return nullptr;
        if (unaliased.size() != 1)
            throw SqlError(ErrorNumber::ObjectAmbiguous,
                           u"The table '"_qs + wanted + u"' is ambiguous."_qs, target.position);
        return unaliased.front();
    }

    static void collectNamed(const TableRef& ref, std::vector<const TableRef*>& named) {
        if (ref.kind == TableRef::Kind::Named)
            named.push_back(&ref);
        else if (ref.kind == TableRef::Kind::Join) {
            collectNamed(*ref.left, named);
            collectNamed(*ref.right, named);
        }
    }

    // The scope of an UPDATE or DELETE: its FROM clause, and the target when that is not in it.
    template <typename S> const TableInfo* targetScope(S& s, Scope& scope) {
        fromClause(s.from, scope);
        s.targetSource = s.from.empty() ? nullptr : targetIn(s.from, *s.target);
        if (s.targetSource) {
            s.target->table = writable(s.targetSource->names, s.targetSource->position);
            return s.target->table;
        }
        s.target->table = writable(s.target->names, s.target->position);
        scope.sources.push_back(
            Source{tableName(s.target->names), false, s.target->table, nullptr});
        return s.target->table;
    }

    void resolveBody(UpdateStatement& s) {
        Scope scope;
        const TableInfo* target = targetScope(s, scope);
        for (Assignment& a : s.assignments) {
            const ColumnInfo* c = target->column(a.column.constLast());
            if (!c)
                throw SqlError(ErrorNumber::InvalidColumnName,
                               u"Invalid column name '"_qs + a.column.constLast() + u"'."_qs,
                               a.position);
            if (c->identity)
                throw SqlError(8102, u"Cannot update identity column '"_qs + c->name + u"'."_qs,
                               a.position);
            a.column = QStringList{c->name};
            if (a.value)
                value(*a.value, scope);
        }
        if (s.where)
            condition(*s.where, scope);
    }

    void resolveBody(DeleteStatement& s) {
        Scope scope;
        targetScope(s, scope);
        if (s.where)
            condition(*s.where, scope);
    }

    void resolveBody(TruncateStatement& s) { s.resolvedTable = writable(s.table, s.position); }

    void resolveBody(CreateTableStatement& s) {
        if (schema_.table(tableName(s.table)))
            alreadyExists(tableName(s.table), s.position);
        TableInfo created;
        created.name = tableName(s.table);
        for (ColumnDefinition& c : s.columns) {
            const TypeName& t = c.typeName;
            c.type = typeNamed(t.name, t.length, t.length, t.scale, t.hasLength, t.position);
            if (c.identity && !(c.type.isInteger() && c.type.kind != TypeKind::Bit) &&
                !(c.type.kind == TypeKind::Decimal && c.type.scale == 0))
                throw SqlError(2749,
                               u"Identity column '"_qs + c.name +
                                   u"' must be of data type int, bigint, smallint, tinyint, or "
                                   u"decimal or numeric with a scale of 0, and constrained to "
                                   u"be nonnullable."_qs,
                               c.position);
            if (created.column(c.name))
                throw SqlError(2705,
                               u"Column names in each table must be unique. Column name '"_qs +
                                   c.name + u"' in table '"_qs + created.name +
                                   u"' is specified more than once."_qs,
                               c.position);
            created.columns.push_back(ColumnInfo{c.name, c.type, false, c.identity});
        }
        Scope none;
        Scope own;
        own.sources.push_back(Source{created.name, false, &created, nullptr});
        for (ColumnDefinition& c : s.columns) {
            if (c.defaultValue)
                value(*c.defaultValue, none);
            if (c.check)
                condition(*c.check, own);
        }
        for (TableConstraint& t : s.constraints) {
            if (t.check)
                condition(*t.check, own);
            for (const QString& name : t.columns) {
                if (!created.column(name))
                    throw SqlError(1911,
                                   u"Column name '"_qs + name +
                                       u"' does not exist in the target table or view."_qs,
                                   t.position);
            }
        }
    }

    void resolveBody(AlterTableStatement& s) {
        const TableInfo* t = writable(s.table, s.position);
        for (ColumnDefinition& c : s.added) {
            const TypeName& n = c.typeName;
            c.type = typeNamed(n.name, n.length, n.length, n.scale, n.hasLength, n.position);
            if (t->column(c.name))
                throw SqlError(2705,
                               u"Column names in each table must be unique. Column name '"_qs +
                                   c.name + u"' in table '"_qs + t->name +
                                   u"' is specified more than once."_qs,
                               c.position);
            Scope none;
            if (c.defaultValue)
                value(*c.defaultValue, none);
            Scope own;
            own.sources.push_back(Source{t->name, false, t, nullptr});
            if (c.check)
                condition(*c.check, own);
        }
        for (qsizetype i = 0; i < s.dropped.size(); ++i) {
            const ColumnInfo* c = t->column(s.dropped[i]);
            if (!c)
                throw SqlError(4924,
                               u"ALTER TABLE DROP COLUMN failed because column '"_qs +
                                   s.dropped[i] + u"' does not exist in table '"_qs + t->name +
                                   u"'."_qs,
                               s.droppedPositions[size_t(i)]);
            s.dropped[i] = c->name;
        }
    }

    void resolveBody(DropTableStatement& s) {
        for (size_t i = 0; i < s.tables.size(); ++i) {
            const TableInfo* t = schema_.table(tableName(s.tables[i]));
            if (!t || t->view)
                throw SqlError(3701,
                               u"Cannot drop the table '"_qs + tableName(s.tables[i]) +
                                   u"', because it does not exist in the system catalog."_qs,
                               s.positions[i]);
        }
    }

    void resolveBody(CreateIndexStatement& s) {
        const TableInfo* t = writable(s.table, s.position);
        for (IndexColumn& c : s.columns) {
            const ColumnInfo* info = t->column(c.name);
            if (!info)
                throw SqlError(1911,
                               u"Column name '"_qs + c.name +
                                   u"' does not exist in the target table or view."_qs,
                               s.position);
            c.name = info->name;
            c.type = info->type;
        }
    }

    void resolveBody(DropIndexStatement&) {}

    void resolveBody(CreateViewStatement& s) {
        if (schema_.table(tableName(s.view)))
            alreadyExists(tableName(s.view), s.position);
        query(s.query, nullptr);
    }

    void resolveBody(DropViewStatement&) {}

    const Schema& schema_;
};

} // namespace

void resolve(Statement& statement, const Schema& schema) {
    Resolver(schema).statement(statement);
}

void applyToSchema(const Statement& statement, Schema& schema) {
    if (const auto* create = std::get_if<CreateTableStatement>(&statement.body)) {
        TableInfo table;
        table.name = tableName(create->table);
        QStringList key;
        for (const TableConstraint& t : create->constraints) {
            if (t.kind == TableConstraint::Kind::PrimaryKey)
                key = t.columns;
        }
        for (const ColumnDefinition& c : create->columns) {
            const bool inKey = c.primaryKey || key.contains(c.name, Qt::CaseInsensitive);
            table.columns.push_back(ColumnInfo{c.name, c.type, c.nullable == false || inKey,
                                               c.identity, inKey, c.identitySeed});
        }
        schema.add(std::move(table));
    } else if (const auto* select = std::get_if<SelectStatement>(&statement.body)) {
        TableInfo table;
        table.name = tableName(select->query.cores.front().into);
        for (qsizetype i = 0; i < select->query.columnNames.size(); ++i)
            table.columns.push_back(
                ColumnInfo{select->query.columnNames[i], select->query.columnTypes[size_t(i)]});
        schema.add(std::move(table));
    } else if (const auto* view = std::get_if<CreateViewStatement>(&statement.body)) {
        TableInfo table;
        table.name = tableName(view->view);
        table.view = true;
        for (qsizetype i = 0; i < view->query.columnNames.size(); ++i)
            table.columns.push_back(
                ColumnInfo{view->query.columnNames[i], view->query.columnTypes[size_t(i)]});
        schema.add(std::move(table));
    } else if (const auto* alter = std::get_if<AlterTableStatement>(&statement.body)) {
        TableInfo table = *schema.table(tableName(alter->table));
        for (const ColumnDefinition& c : alter->added)
            table.columns.push_back(ColumnInfo{c.name, c.type, c.nullable == false});
        for (const QString& name : alter->dropped)
            std::erase_if(table.columns, [&](const ColumnInfo& c) { return c.name == name; });
        schema.add(std::move(table));
    } else if (const auto* drop = std::get_if<DropTableStatement>(&statement.body)) {
        for (const QStringList& t : drop->tables)
            schema.remove(tableName(t));
    } else if (const auto* dropView = std::get_if<DropViewStatement>(&statement.body)) {
        for (const QStringList& v : dropView->views)
            schema.remove(tableName(v));
    }
}

} // namespace tsql
