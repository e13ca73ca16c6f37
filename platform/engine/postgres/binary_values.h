// Result values in PostgreSQL's binary form. A result whose columns all have a binary form here
// is read in that form: the server sends numbers and byte strings without formatting them as text
// and the cursor reads them without parsing. Dates and times become the same ISO texts that the
// server writes in its text form. Used by the thread of a cursor.
#pragma once

#include "engine/detail/row_buffer.h"

#include <QList>
#include <libpq-fe.h>
#include <optional>

namespace engine::postgres {

enum class BinaryForm {
    Boolean,
    Int2,
    Int4,
    UInt4,
    Int8,
    Float8,
    Numeric,
    Text,
    Blob,
    Date,
    Time,
    Timestamp
};

// The binary form of a column of that type oid; nullopt for types read as text.
std::optional<BinaryForm> binaryFormOf(Oid type);

// Appends one non-null value given in its binary form. Throws EngineError for a numeric that a
// double cannot hold.
void appendBinary(RowBuffer& rows, BinaryForm form, const char* value, int length);

} // namespace engine::postgres
