#include "engine/tsql/schema.h"

namespace tsql {

const ColumnInfo* TableInfo::column(const QString& wanted) const {
    for (const ColumnInfo& c : columns) {
        if (c.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

bool TableInfo::hasIdentity() const {
    return std::any_of(columns.begin(), columns.end(),
                       [](const ColumnInfo& c) { return c.identity; });
}

void Schema::add(TableInfo table) {
    const QString key = table.name.toLower();
    tables_.insert(key, std::make_shared<const TableInfo>(std::move(table)));
}

void Schema::remove(const QString& name) {
    tables_.remove(name.toLower());
    uniqueIndexes_.remove(name.toLower());
}

void Schema::addUniqueIndex(const QString& table, UniqueIndexInfo index) {
    uniqueIndexes_[table.toLower()].push_back(std::move(index));
}

std::vector<UniqueIndexInfo> Schema::uniqueIndexes(const QString& table) const {
    return uniqueIndexes_.value(table.toLower());
}

const TableInfo* Schema::table(const QString& name) const {
    const auto found = tables_.constFind(name.toLower());
    return found == tables_.cend() ? nullptr : found.value().get();
}

void Schema::declare(VariableInfo variable) {
    const QString key = variable.name.toLower();
    variables_.insert(key, std::move(variable));
}

const VariableInfo* Schema::variable(const QString& name) const {
    const auto found = variables_.constFind(name.toLower());
    return found == variables_.cend() ? nullptr : &found.value();
}

} // namespace tsql
