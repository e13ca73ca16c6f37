#include "engine/tsql/postgres_functions.h"

#include "engine/tsql/postgres_functions_sql.h"
#include "engine/tsql/writer.h"

namespace tsql {

QString functionsComment() {
    return u"SQL Server's functions, version %1"_qs.arg(kFunctionsVersion);
}

QString functionsScript() {
    return QString::fromUtf8(kPostgresFunctionsSql) + u"\nCOMMENT ON SCHEMA "_qs + kFunctionSchema +
           u" IS "_qs + quotedText(functionsComment()) + u";\n"_qs;
}

} // namespace tsql
