#include "engine/tsql/system_procedures.h"

namespace tsql {
namespace {

// ODBC's type codes, as sp_columns answers them in DATA_TYPE.
const char* const kOdbcType =
    "case DATA_TYPE when 'bit' then -7 when 'tinyint' then -6 when 'smallint' then 5 "
    "when 'int' then 4 when 'bigint' then -5 when 'decimal' then 3 when 'numeric' then 2 "
    "when 'money' then 3 when 'smallmoney' then 3 when 'float' then 6 when 'real' then 7 "
    "when 'datetime' then 11 when 'smalldatetime' then 11 when 'char' then 1 "
    "when 'varchar' then 12 when 'text' then -1 when 'nchar' then -8 when 'nvarchar' then -9 "
    "when 'ntext' then -10 when 'binary' then -2 when 'varbinary' then -3 when 'image' then -4 "
    "when 'uniqueidentifier' then -11 else 0 end";

QString tables() {
    return QStringLiteral(
        "create procedure sp_tables @table_name nvarchar(384) = null, @table_owner "
        "nvarchar(384) = null, @table_qualifier nvarchar(128) = null, @table_type "
        "varchar(100) = null as\n"
        "select TABLE_CATALOG as TABLE_QUALIFIER, TABLE_SCHEMA as TABLE_OWNER, TABLE_NAME, "
        "case TABLE_TYPE when 'BASE TABLE' then 'TABLE' else 'VIEW' end as TABLE_TYPE, "
        "convert(varchar(254), null) as REMARKS from INFORMATION_SCHEMA.TABLES "
        "where (@table_name is null or TABLE_NAME like @table_name) "
        "and (@table_type is null or charindex('''' + case TABLE_TYPE when 'BASE TABLE' then "
        "'TABLE' else 'VIEW' end + '''', @table_type) > 0) "
        "order by 4, 1, 2, 3");
}

QString columns() {
    return QStringLiteral(
               "create procedure sp_columns @table_name nvarchar(384), @table_owner "
               "nvarchar(384) = null, @table_qualifier nvarchar(128) = null, @column_name "
               "nvarchar(384) = null as\n"
               "select TABLE_CATALOG as TABLE_QUALIFIER, TABLE_SCHEMA as TABLE_OWNER, "
               "TABLE_NAME, COLUMN_NAME, %1 as DATA_TYPE, DATA_TYPE as TYPE_NAME, "
               "coalesce(NUMERIC_PRECISION, CHARACTER_MAXIMUM_LENGTH) as PRECISION, "
               "col_length(TABLE_NAME, COLUMN_NAME) as LENGTH, NUMERIC_SCALE as SCALE, "
               "case when NUMERIC_PRECISION is null then null else 10 end as RADIX, "
               "case IS_NULLABLE when 'YES' then 1 else 0 end as NULLABLE, "
               "convert(varchar(254), null) as REMARKS, COLUMN_DEFAULT as COLUMN_DEF, "
               "case when DATA_TYPE in ('datetime', 'smalldatetime') then 9 else %1 end as "
               "SQL_DATA_TYPE, case when DATA_TYPE in ('datetime', 'smalldatetime') then 3 end "
               "as SQL_DATETIME_SUB, case when CHARACTER_MAXIMUM_LENGTH is not null then "
               "col_length(TABLE_NAME, COLUMN_NAME) end as CHAR_OCTET_LENGTH, ORDINAL_POSITION, "
               "IS_NULLABLE from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME like @table_name "
               "and (@column_name is null or COLUMN_NAME like @column_name) "
               "order by TABLE_NAME, ORDINAL_POSITION")
        .arg(QLatin1String(kOdbcType));
}

} // namespace

std::optional<QString> systemProcedure(const QString& name) {
    if (name.compare(u"sp_tables", Qt::CaseInsensitive) == 0)
        return tables();
    if (name.compare(u"sp_columns", Qt::CaseInsensitive) == 0)
        return columns();
    return std::nullopt;
}

} // namespace tsql
