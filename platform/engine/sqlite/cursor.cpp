#include "engine/sqlite/cursor.h"

#include "engine/sqlite/fields.h"
#include "engine/sqlite/handle.h"
#include "engine/sqlite/session.h"

#include <QDateTime>

namespace engine::sqlite {
namespace {

void bindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        sqlite3_bind_null(stmt, index);
        return;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
        sqlite3_bind_int64(stmt, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(stmt, index, value.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray blob = value.toByteArray();
        // The bytes are local to this block, so SQLITE_TRANSIENT makes SQLite copy them before the
        // call returns.
        sqlite3_bind_blob64(stmt, index, blob.constData(), blob.size(), SQLITE_TRANSIENT);
        return;
    }
    // Bound as text of fixed width, such as 2024-03-05 07:08:09.500, by a second call that takes
    // the string path below.
    case QMetaType::QDateTime:
        value.toDateTime().isNull()
            ? void(sqlite3_bind_null(stmt, index))
            : bindValue(stmt, index, value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_qs));
        return;
    default:
        break;
    }
    // In Qt 6 this is true for a typed variant without a value, but not for one holding a null
    // QString, which is bound as empty text.
    if (value.isNull()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    const QByteArray text = value.toString().toUtf8();
    sqlite3_bind_text64(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

Cursor::Cursor(sqlite3* db, std::shared_ptr<HandleUse> use, const QByteArray& utf8,
               qsizetype& offset)
    : use_(std::move(use)) {
    const os::MutexLocker lock(use_->mutex);
    const char* start = utf8.constData() + offset;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(db, start, static_cast<int>(utf8.size() - offset), &stmt_, &tail);
    if (rc != SQLITE_OK)
        throwCompileError(db, rc);
    // Counted in bytes: for "SELECT 1; SELECT 2" from 0 it becomes 9, where the next cursor
    // starts. After a compile error offset is unchanged.
    offset = tail ? tail - utf8.constData() : utf8.size();
    textEnd_ = offset;
}

Cursor::~Cursor() {
    const os::MutexLocker lock(use_->mutex);
    // Finalising a null statement does nothing, so this also suits an empty or released cursor.
    sqlite3_finalize(stmt_);
}

void Cursor::release() {
    const os::MutexLocker lock(use_->mutex);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    released_ = true;
    active_ = false;
}

void Cursor::rewind() {
    const os::MutexLocker lock(use_->mutex);
    if (stmt_)
        sqlite3_reset(stmt_);
    active_ = false;
}

void Cursor::bind(const QVariantList& values) {
    // SQLite refuses to bind to a statement that is still being stepped. rewind() takes and drops
    // the lock itself, so it runs before the lock below.
    rewind();
    const os::MutexLocker lock(use_->mutex);
    sqlite3_clear_bindings(stmt_);
    const int count = sqlite3_bind_parameter_count(stmt_);
    // SQLite numbers parameters from 1. Surplus values are ignored, and parameters without a value
    // stay NULL because the old bindings were cleared.
    for (int i = 0; i < count && i < values.size(); ++i)
        bindValue(stmt_, i + 1, values[i]);
}

qint64 Cursor::run(Session& session) {
    const os::MutexLocker lock(use_->mutex);
    if (use_->ended)
        session.failStopped();
    // The difference of the connection's running total, say 13 - 10 = 3, includes rows changed by
    // triggers and is 0 for a plain SELECT.
    const qint64 before = sqlite3_total_changes64(sqlite3_db_handle(stmt_));
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE)
        session.fail(rc);
    return sqlite3_total_changes64(sqlite3_db_handle(stmt_)) - before;
}

void Cursor::fetch(detail::Session& base, qsizetype maxRows) {
    auto& session = static_cast<Session&>(base);
    const os::MutexLocker lock(use_->mutex);
    if (use_->ended)
        session.failStopped();
    if (!active_)
        rows_.clear(sqlite3_column_count(stmt_));
    // A statement that changes the database (INSERT, UPDATE or DELETE with RETURNING) is read to
    // its end at once: it commits there, inside sqlite3_step, which flushes the log and reports a
    // failed commit as this fetch's failure. Left in the middle of its rows, it would commit when
    // it is reset, unflushed and with any failure unseen, after its rows were answered.
    if (sqlite3_stmt_readonly(stmt_) == 0)
        maxRows = -1;
    for (qsizetype n = 0; maxRows < 0 || n < maxRows; ++n) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            if (!described_) {
                fields_ = describeFields(stmt_, true);
                described_ = true;
            }
            appendRow();
            active_ = true;
            continue;
        }
        if (!described_) {
            fields_ = describeFields(stmt_, false);
            described_ = true;
        }
        sqlite3_reset(stmt_);
        active_ = false;
        session.publishSchemaChange();
        if (rc != SQLITE_DONE)
            session.fail(rc);
        return;
    }
}

void Cursor::appendRow() {
    const int columns = rows_.columnCount();
    for (int c = 0; c < columns; ++c) {
        // The column's value is read through its sqlite3_value, which finds the column once
        // rather than in each sqlite3_column_* call. SQLite calls that value unprotected: safe
        // where one thread at a time uses the connection, as the session's mutex makes it here.
        sqlite3_value* const value = sqlite3_column_value(stmt_, c);
        switch (const int type = sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            rows_.appendInteger(sqlite3_value_int64(value));
            break;
        case SQLITE_FLOAT:
            rows_.appendFloat(sqlite3_value_double(value));
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool text = type == SQLITE_TEXT;
            const void* data = text ? static_cast<const void*>(sqlite3_value_text(value))
                                    : sqlite3_value_blob(value);
            rows_.appendBytes(text ? ValueView::Kind::Text : ValueView::Kind::Blob,
                              static_cast<const char*>(data), sqlite3_value_bytes(value));
            break;
        }
        default:
            rows_.appendNull();
            break;
        }
    }
    rows_.endRow();
}

} // namespace engine::sqlite
