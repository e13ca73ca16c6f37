#include "engine/tsql/system_views.h"

namespace tsql {
namespace {

ColumnInfo column(const char16_t* name, SqlType type) {
    return ColumnInfo{QString::fromUtf16(name), type};
}

std::vector<TableInfo> makeViews() {
    const SqlType sysname = SqlType::string(TypeKind::NVarChar, 128);
    const SqlType integer = SqlType::of(TypeKind::Int);
    const SqlType small = SqlType::of(TypeKind::SmallInt);
    std::vector<TableInfo> views;
    views.push_back({u"sysobjects"_qs,
                     true,
                     {column(u"id", integer), column(u"name", sysname),
                      column(u"xtype", SqlType::string(TypeKind::Char, 2)),
                      column(u"type", SqlType::string(TypeKind::Char, 2)), column(u"uid", small),
                      column(u"crdate", SqlType::of(TypeKind::DateTime))}});
    views.push_back({u"syscolumns"_qs,
                     true,
                     {column(u"id", integer), column(u"name", sysname), column(u"colid", small),
                      column(u"xtype", SqlType::of(TypeKind::TinyInt)), column(u"length", small),
                      column(u"isnullable", integer)}});
    views.push_back({u"INFORMATION_SCHEMA.TABLES"_qs,
                     true,
                     {column(u"TABLE_CATALOG", sysname), column(u"TABLE_SCHEMA", sysname),
                      column(u"TABLE_NAME", sysname),
                      column(u"TABLE_TYPE", SqlType::string(TypeKind::VarChar, 10))}});
    views.push_back({u"INFORMATION_SCHEMA.COLUMNS"_qs,
                     true,
                     {column(u"TABLE_CATALOG", sysname), column(u"TABLE_SCHEMA", sysname),
                      column(u"TABLE_NAME", sysname), column(u"COLUMN_NAME", sysname),
                      column(u"ORDINAL_POSITION", integer),
                      column(u"COLUMN_DEFAULT", SqlType::string(TypeKind::NVarChar, 4000)),
                      column(u"IS_NULLABLE", SqlType::string(TypeKind::VarChar, 3)),
                      column(u"DATA_TYPE", sysname), column(u"CHARACTER_MAXIMUM_LENGTH", integer),
                      column(u"NUMERIC_PRECISION", SqlType::of(TypeKind::TinyInt)),
                      column(u"NUMERIC_SCALE", integer)}});
    return views;
}

} // namespace

const TableInfo* systemView(const QStringList& names) {
    static const std::vector<TableInfo> views = makeViews();
    const QString last = names.value(names.size() - 1);
    const QString schema = names.size() > 1 ? names[names.size() - 2] : QString();
    const QString wanted = schema.compare(u"INFORMATION_SCHEMA", Qt::CaseInsensitive) == 0
                               ? u"INFORMATION_SCHEMA."_qs + last
                               : last;
    for (const TableInfo& view : views) {
        if (view.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &view;
    }
    return nullptr;
}

} // namespace tsql
