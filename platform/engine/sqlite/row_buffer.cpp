/*
 * Copies result rows out of a statement so that they stay readable after it steps on or is reset.
 * Cells lie row after row in one vector, and clear sets the row width that append and value both
 * rely on, so it comes before the first append.
 */
#include "engine/sqlite/row_buffer.h"

#include <bit>

namespace engine::sqlite {

void RowBuffer::clear(int columns) {
    columns_ = columns;
    rows_ = 0;
    cells_.clear();
    bytes_.clear();
}

void RowBuffer::append(sqlite3_stmt* stmt) {
    for (int c = 0; c < columns_; ++c) {
        Cell cell{ValueView::Kind::Null, 0, 0, 0};
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
            cell.kind = ValueView::Kind::Integer;
            cell.number = sqlite3_column_int64(stmt, c);
            break;
        case SQLITE_FLOAT:
            cell.kind = ValueView::Kind::Float;
            cell.number = std::bit_cast<qint64>(sqlite3_column_double(stmt, c));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = sqlite3_column_type(stmt, c) == SQLITE_TEXT;
            const void* data = text ? static_cast<const void*>(sqlite3_column_text(stmt, c))
                                    : sqlite3_column_blob(stmt, c);
            cell.kind = text ? ValueView::Kind::Text : ValueView::Kind::Blob;
            // An offset rather than a pointer, since bytes_ may move as it grows.
            cell.offset = static_cast<qsizetype>(bytes_.size());
            // Asked after the text or blob call, which may convert the value: the size then
            // matches the bytes returned.
            cell.size = sqlite3_column_bytes(stmt, c);
            const char* first = static_cast<const char*>(data);
            bytes_.insert(bytes_.end(), first, first + cell.size);
            break;
        }
        default:
            break;
        }
        cells_.push_back(cell);
    }
    ++rows_;
}

// With 3 columns, row 2 and column 1 give cell 7; neither index is checked. Text and blob views
// point into bytes_, so they hold only until the next append or clear.
ValueView RowBuffer::value(qsizetype row, int column) const {
    const Cell& cell = cells_[static_cast<size_t>(row * columns_ + column)];
    ValueView v;
    v.kind = cell.kind;
    if (cell.kind == ValueView::Kind::Integer)
        v.integer = cell.number;
    else if (cell.kind == ValueView::Kind::Float)
        v.real = std::bit_cast<double>(cell.number);
    else if (cell.kind != ValueView::Kind::Null)
        v.bytes = QByteArrayView(bytes_.data() + cell.offset, cell.size);
    return v;
}

} // namespace engine::sqlite
