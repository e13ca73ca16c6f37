// The field of a result column by the type its table declares, as SQL Server and SQLite spell
// the types: both engines give a column of a declared money, decimal or tinyint the field SQL
// Server's client sees. Any thread.
#pragma once

#include "engine/field.h"

#include <QString>
#include <optional>

namespace engine::detail {

struct DeclaredField {
    FieldType type;
    int size;
    int precision = 0;
    int scale = 0;
};

// The field of a declared column type, by its base name; empty for a name of no known type.
std::optional<DeclaredField> declaredField(const QString& declaration);

// Gives field the type, size, precision and scale of declared.
void setFieldType(Field& field, const DeclaredField& declared);

} // namespace engine::detail
