// One compiled statement of a session and the rows read from it. Used by the thread of its
// connection; every use of the statement holds the session's HandleUse, so that the session can be
// ended from another thread when its service stops.
#pragma once

#include "engine/detail/session.h"
#include "engine/sqlite/handle_use.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>
#include <sqlite3.h>

namespace engine::sqlite {

class Session;

class Cursor final : public detail::Cursor {
public:
    // Compiles the first statement of utf8 from offset; offset then points after it. Leaves the
    // cursor without a statement when only blanks or comments remain.
    Cursor(sqlite3* db, std::shared_ptr<HandleUse> use, const QByteArray& utf8, qsizetype& offset);
    ~Cursor() override;

    bool isEmpty() const { return stmt_ == nullptr; }
    // Where the statement ends in the text it was compiled from.
    qsizetype textEnd() const { return textEnd_; }
    // Finalises the statement because its session ends.
    void release() override;

    void bind(const QVariantList& values) override;
    // Steps the statement to its end, discarding rows; returns the rows it changed. Fails with
    // ServiceStopped once the session has ended.
    qint64 run(Session& session);
    void fetch(detail::Session& session, qsizetype maxRows) override;
    void rewind() override;

private:
    void appendRow();

    std::shared_ptr<HandleUse> use_;
    sqlite3_stmt* stmt_ = nullptr;
    qsizetype textEnd_ = 0;
    bool described_ = false;
};

} // namespace engine::sqlite
