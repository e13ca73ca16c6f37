#include "engine/tsql/postgres_functions.h"

#include "engine/tsql/postgres_functions_sql.h"
#include "engine/tsql/writer.h"

namespace tsql {

QString functionsComment() {
    return u"SQL Server's functions, version %1"_qs.arg(kFunctionsVersion);
}

QString schemaVersionQuery() {
    return u"SELECT version FROM "_qs + kFunctionSchema + u".tsql_schema_version"_qs;
}

QString schemaVersionRaise() {
    return u"UPDATE "_qs + kFunctionSchema + u".tsql_schema_version SET version = version + 1"_qs;
}

QString functionsScript() {
    return QString::fromUtf8(kPostgresFunctionsSql) + u"\nCOMMENT ON SCHEMA "_qs + kFunctionSchema +
           u" IS "_qs + quotedText(functionsComment()) + u";\n"_qs;
}

} // namespace tsql
