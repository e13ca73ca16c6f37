// Rows read from a statement, kept compactly: one cell per value and one byte area for all texts
// and blobs. Used by one thread.
#pragma once

#include "engine/field.h"

#include <sqlite3.h>
#include <vector>

namespace engine::sqlite {

class RowBuffer {
public:
    // Empties the buffer for rows of that many columns; the memory is kept for reuse.
    void clear(int columns);
    // Empties the buffer for more rows of the same columns.
    void clearRows() { clear(columns_); }
    // Copies the statement's current row.
    void append(sqlite3_stmt* stmt);

    qsizetype rowCount() const { return rows_; }
    ValueView value(qsizetype row, int column) const;

private:
    struct Cell {
        ValueView::Kind kind;
        qint64 number;    // the integer, or the bits of the real
        qsizetype offset; // of text and blob bytes in bytes_
        qsizetype size;
    };

    int columns_ = 0;
    qsizetype rows_ = 0;
    std::vector<Cell> cells_;
    std::vector<char> bytes_;
};

} // namespace engine::sqlite
