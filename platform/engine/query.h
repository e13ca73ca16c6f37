// A statement whose rows are read: open, move through the rows, read their values and the field
// list, close. Rows come from the engine in blocks of CacheSize. Used by the thread of its
// connection, which must outlive it.
#pragma once

#include "engine/detail/row_buffer.h"
#include "engine/field.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <exception>
#include <memory>

namespace engine {

class Connection;
class ReadAhead;
namespace detail {
class Cursor;
}

class Query {
public:
    // Keyset: rows are read from the engine in blocks of CacheSize as the query moves on.
    // Static: every row is read when the query opens.
    // Either way the rows are one consistent view of the database as it was at the open.
    enum class CursorType { Keyset, Static };

    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Closes the query and replaces its text.
    void setSql(const QString& sql);
    const QString& sql() const { return sql_; }
    void setParameters(const QVariantList& values) { parameters_ = values; }
    // A prepared query is compiled once and reused until its text changes.
    void setPrepared(bool prepared);
    bool prepared() const { return prepared_; }
    void setCursorType(CursorType type) { cursorType_ = type; }
    CursorType cursorType() const { return cursorType_; }
    // Rows read from the engine at a time (at least 1).
    void setCacheSize(int rows) { cacheSize_ = std::max(1, rows); }
    int cacheSize() const { return cacheSize_; }
    void setCommandTimeout(int seconds) { timeout_ = seconds; }
    int commandTimeout() const { return timeout_; }

    // Runs the text (opening the connection when needed); the first row, if any, is current.
    // Throws EngineError with the engine's message.
    void open();
    void close();
    bool isOpen() const { return open_; }
    // No current row: the result is empty or the query has moved past its last row.
    bool eof() const { return !open_ || row_ >= rows_->rowCount(); }
    // Moves to the next row. Throws EngineError when reading on from the engine fails.
    void next();

    // The rows of the block in hand from the current one on: for a Static query standing on its
    // first row, every row of its result.
    qsizetype rowsInHand() const { return open_ ? rows_->rowCount() - row_ : 0; }

    const QList<Field>& fields() const { return fields_; }
    int fieldCount() const { return static_cast<int>(fields_.size()); }
    // Values of the current row; the query must be on a row (not eof()). Inline: a scan reads
    // every value of every row through it.
    ValueView view(int column) const {
        if (eof() || column < 0 || column >= fieldCount())
            failView(column);
        return rows_->value(row_, column);
    }
    // The current row, whose values a scan reads without view()'s checks for each: a column
    // below fieldCount(). Valid until the query moves or closes.
    class Row {
    public:
        ValueView value(int column) const { return rows_->value(row_, column); }

    private:
        friend class Query;
        Row(const RowBuffer& rows, qsizetype row)
            : rows_(&rows)
            , row_(row) {}
        const RowBuffer* rows_;
        qsizetype row_;
    };
    // The query must be on a row (not eof()).
    Row row() const {
        if (eof())
            failView(0);
        return Row(*rows_, row_);
    }
    QVariant value(int column) const;
    bool isNull(int column) const;
    // The value as a whole number: null reads 0. Throws os::Error when it is no whole number.
    qint64 asInteger(int column) const;

private:
    friend class ReadAhead;

    // Throws what view() of a column that it cannot read throws.
    [[noreturn]] void failView(int column) const;
    // Reads the next block of rows into the cursor's rows, keeping the current block.
    void fetchNextBlock();
    // For the ReadAhead: its start and end, and the read of the next block on its thread.
    void beginReadAhead(ReadAhead& ahead);
    void endReadAhead();
    void readBlockAhead();
    // Has the ReadAhead read the next block, while the current one is kept apart from the cursor.
    void startBlockAhead();
    // The block read ahead becomes the current one; throws what its read threw.
    void takeBlockAhead();
    // The rows of the next block read ahead, after the current block.
    qsizetype aheadBlockRows() const;

    Connection& connection_;
    QString sql_;
    QVariantList parameters_;
    bool prepared_ = false;
    CursorType cursorType_ = CursorType::Keyset;
    int cacheSize_ = 1;
    int timeout_;
    std::shared_ptr<detail::Cursor> cursor_;
    QList<Field> fields_;
    // The current block of rows: the cursor's, or aheadRows_ while the cursor's take the next.
    const RowBuffer* rows_ = nullptr;
    ReadAhead* ahead_ = nullptr;
    RowBuffer aheadRows_;
    // The cursor's rows hold the next block, or are taking it.
    bool blockAhead_ = false;
    // The rows of that block; set before the ReadAhead's thread reads it.
    qsizetype blockAheadRows_ = 0;
    // What reading the block ahead threw, for the next() that reaches it.
    std::exception_ptr aheadError_;
    qsizetype row_ = 0;
    bool open_ = false;
};

} // namespace engine
