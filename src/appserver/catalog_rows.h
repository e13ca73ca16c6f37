// The schema that a query of an engine's catalog answers: one row a column of a table or view,
// the rows of each table together in the order of its columns, value(0) the table's name and
// value(1) its kind. Used by the instance's thread.
#pragma once

#include "engine/query.h"
#include "engine/tsql/schema.h"

#include <memory>

namespace appserver {

// columnOf(query) is the column the current row describes; viewKind the kind of a view.
template <typename ColumnOf>
std::unique_ptr<tsql::Schema> schemaOfRows(engine::Query& query, const QString& viewKind,
                                           ColumnOf columnOf) {
    auto schema = std::make_unique<tsql::Schema>();
    tsql::TableInfo table;
    const auto flush = [&] {
        if (!table.name.isEmpty())
            schema->add(std::move(table));
        table = tsql::TableInfo();
    };
    for (query.open(); !query.eof(); query.next()) {
        const QString name = query.value(0).toString();
        if (name != table.name) {
            flush();
            table.name = name;
            table.view = query.value(1).toString() == viewKind;
        }
        table.columns.push_back(columnOf(query));
    }
    flush();
    return schema;
}

} // namespace appserver
