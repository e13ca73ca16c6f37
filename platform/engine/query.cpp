#include "engine/query.h"

#include "engine/connection.h"
#include "engine/detail/session.h"
#include "engine/engine_error.h"
#include "engine/read_ahead.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace engine {
namespace {

[[noreturn]] void notAnInteger(const QString& text) {
    throw os::Error(u"'"_qs + text + u"' is not a valid integer value."_qs);
}

} // namespace

Query::Query(Connection& connection)
    : connection_(connection)
    , timeout_(Connection::kDefaultCommandTimeout) {}

Query::~Query() {
    // A failure while the rest of the result is discarded cannot be reported from here; a lost
    // connection has been closed by then, so the next statement connects anew.
    try {
        close();
    } catch (const EngineError&) {
    }
}

void Query::setSql(const QString& sql) {
    close();
    sql_ = sql;
    // close keeps a prepared cursor, but this one was compiled from the old text.
    cursor_.reset();
}

void Query::setPrepared(bool prepared) {
    prepared_ = prepared;
    // An open query still reads its rows from the cursor, so dropping it is left to close.
    if (!prepared && !open_)
        cursor_.reset();
}

void Query::open() {
    close();
    try {
        connection_.runStatement(timeout_, [this](detail::Session& session) {
            if (!cursor_ || cursor_->released())
                cursor_ = session.compile(sql_);
            cursor_->bind(parameters_);
            cursor_->fetch(session, cursorType_ == CursorType::Static ? -1 : cacheSize_);
        });
    } catch (...) {
        close();
        throw;
    }
    fields_ = cursor_->fields();
    rows_ = &cursor_->rows();
    row_ = 0;
    open_ = true;
}

void Query::close() {
    if (ahead_)
        ahead_->wait(); // its failure goes with the rows
    blockAhead_ = false;
    aheadError_ = nullptr;
    open_ = false;
    row_ = 0;
    if (!cursor_)
        return;
    const std::shared_ptr<detail::Cursor> cursor =
        prepared_ ? cursor_ : std::exchange(cursor_, nullptr);
    // Discarding the rest of the result may find the connection lost, which then closes it.
    connection_.closingOnStop([&cursor] { cursor->rewind(); });
}

void Query::next() {
    if (eof())
        return;
    ++row_;
    if (row_ < rows_->rowCount())
        return;
    if (blockAhead_)
        takeBlockAhead();
    else if (cursor_->active())
        fetchNextBlock();
}

void Query::fetchNextBlock() {
    connection_.runFetch(timeout_, [this](detail::Session& session) {
        RowBuffer& rows = cursor_->rows();
        rows.clear(rows_->columnCount());
        rows_ = &rows;
        row_ = 0;
        cursor_->fetch(session, cacheSize_);
    });
}

void Query::beginReadAhead(ReadAhead& ahead) {
    ahead_ = &ahead;
    if (open_ && !blockAhead_)
        startBlockAhead();
}

void Query::endReadAhead() {
    if (ahead_ && blockAhead_)
        aheadError_ = ahead_->wait();
    ahead_ = nullptr;
}

void Query::startBlockAhead() {
    if (!cursor_->active())
        return;
    if (rows_ == &cursor_->rows()) {
        std::swap(aheadRows_, cursor_->rows());
        rows_ = &aheadRows_;
    }
    blockAhead_ = true;
    blockAheadRows_ = aheadBlockRows();
    ahead_->start();
}

qsizetype Query::aheadBlockRows() const {
    const qsizetype rows = rows_->rowCount();
    if (ahead_->blockBytes_ <= 0 || rows == 0)
        return cacheSize_;
    const qsizetype perRow = std::max<qsizetype>(1, rows_->bytesUsed() / rows);
    return std::max<qsizetype>(cacheSize_, ahead_->blockBytes_ / perRow);
}

void Query::readBlockAhead() {
    connection_.runFetch(timeout_, [this](detail::Session& session) {
        cursor_->rows().clear(aheadRows_.columnCount());
        cursor_->fetch(session, blockAheadRows_);
    });
}

void Query::takeBlockAhead() {
    if (ahead_)
        aheadError_ = ahead_->wait();
    blockAhead_ = false;
    if (aheadError_)
        std::rethrow_exception(std::exchange(aheadError_, nullptr));
    std::swap(aheadRows_, cursor_->rows());
    row_ = 0;
    if (ahead_)
        startBlockAhead();
}

void Query::failView(int column) const {
    if (eof())
        throw EngineError(ErrorCode::NotOpen,
                          QStringLiteral("Either BOF or EOF is True, or the current record has "
                                         "been deleted."));
    throw os::Error(u"Field index "_qs + QString::number(column) + u" is out of range."_qs);
}

QVariant Query::value(int column) const {
    const ValueView v = view(column);
    switch (v.kind) {
    case ValueView::Kind::Integer:
        // Booleans are stored as integers, so the field's type decides between them.
        if (fields_[column].type == FieldType::Boolean)
            return QVariant(v.integer != 0);
        return QVariant(v.integer);
    case ValueView::Kind::Float:
        return QVariant(v.real);
    case ValueView::Kind::Text:
        return QVariant(QString::fromUtf8(v.bytes));
    case ValueView::Kind::Blob:
        return QVariant(v.bytes.toByteArray());
    case ValueView::Kind::Null:
        break;
    }
    return QVariant();
}

bool Query::isNull(int column) const {
    return view(column).kind == ValueView::Kind::Null;
}

qint64 Query::asInteger(int column) const {
    const ValueView v = view(column);
    switch (v.kind) {
    case ValueView::Kind::Null:
        return 0;
    case ValueView::Kind::Integer:
        return v.integer;
    case ValueView::Kind::Float:
        // The limit lies just below 2^63, about 9.223e18, so the cast cannot overflow. NaN fails
        // the first test and infinity the second; 3.0 passes and 3.5 does not.
        if (std::trunc(v.real) != v.real || std::abs(v.real) > 9.2e18)
            notAnInteger(QString::number(v.real));
        return static_cast<qint64>(v.real);
    case ValueView::Kind::Text: {
        const QString text = QString::fromUtf8(v.bytes);
        bool ok = false;
        // Blanks around the digits are accepted: " 42 " reads 42, while an empty text is refused.
        const qint64 number = text.trimmed().toLongLong(&ok);
        if (!ok)
            notAnInteger(text);
        return number;
    }
    case ValueView::Kind::Blob:
        break;
    }
    notAnInteger(QStringLiteral("(binary)"));
}

} // namespace engine
