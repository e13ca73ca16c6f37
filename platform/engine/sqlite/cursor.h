// One compiled statement of a session and the rows read from it. Used by the thread of its
// connection; every use of the statement holds the session's HandleUse, so that the session can be
// ended from another thread when its service stops.
#pragma once

#include "engine/field.h"
#include "engine/sqlite/handle_use.h"
#include "engine/sqlite/row_buffer.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>
#include <sqlite3.h>

namespace engine::detail {

class Session;

class Cursor {
public:
    // Compiles the first statement of utf8 from offset; offset then points after it. Leaves the
    // cursor without a statement when only blanks or comments remain.
    Cursor(sqlite3* db, std::shared_ptr<sqlite::HandleUse> use, const QByteArray& utf8,
           qsizetype& offset);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    bool isEmpty() const { return stmt_ == nullptr; }
    // Where the statement ends in the text it was compiled from.
    qsizetype textEnd() const { return textEnd_; }
    // Whether the statement was finalised because its session ended.
    bool released() const { return released_; }
    void release();

    // Rewinds the statement and binds values to its parameters ?1, ?2...
    void bind(const QVariantList& values);
    // Steps the statement to its end, discarding rows; returns the rows it changed. Fails with
    // ServiceStopped once the session has ended.
    qint64 run(Session& session);
    // Reads up to maxRows rows (all when negative) into rows(); rewinds the statement once it is
    // done. Fails with ServiceStopped once the session has ended.
    void fetch(Session& session, qsizetype maxRows);
    // Stepped into the middle of its result: more rows may follow.
    bool active() const { return active_; }
    void rewind();

    sqlite::RowBuffer& rows() { return rows_; }
    // The field list, known once fetch() has run.
    const QList<Field>& fields() const { return fields_; }

private:
    std::shared_ptr<sqlite::HandleUse> use_;
    sqlite3_stmt* stmt_ = nullptr;
    qsizetype textEnd_ = 0;
    bool released_ = false;
    bool active_ = false;
    bool described_ = false;
    sqlite::RowBuffer rows_;
    QList<Field> fields_;
};

} // namespace engine::detail
