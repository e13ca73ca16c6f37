#include "engine/sqlite/restore_image.h"

#include "engine/detail/backup_checks.h"
#include "engine/detail/file_step.h"
#include "engine/engine_error.h"
#include "engine/sqlite/admin_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <sqlite3.h>

namespace engine::sqlite {
namespace {

constexpr qint64 kCopyChunk = 1 << 20;

// Copies imageSize bytes after the header block of the backup at path into copy, and returns
// their SHA-256.
QByteArray copyImage(const QString& path, qint64 imageSize, os::posix::TempFile& copy,
                     const Deadline& deadline) {
    QFile backup(path);
    if (!backup.open(QIODevice::ReadOnly) || !backup.seek(kBackupHeaderSize))
        throw EngineError(ErrorCode::BackupUnreadable, backup.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 left = imageSize; left > 0;) {
        if (deadline.expired())
            throwTimeout();
        const QByteArray chunk = backup.read(std::min(kCopyChunk, left));
        if (chunk.isEmpty())
            throw EngineError(ErrorCode::BackupUnreadable, QStringLiteral("it is cut short."));
        hash.addData(chunk);
        fileStep([&] { copy.write(chunk); });
        left -= chunk.size();
    }
    return hash.result();
}

// The functions a restored schema may call: SQLite's own, except the one that loads code.
QSet<QString> safeFunctions(sqlite3* db) {
    QSet<QString> names;
    const Statement list(db, QStringLiteral("SELECT DISTINCT name FROM pragma_function_list "
                                            "WHERE builtin AND name <> 'load_extension'"));
    while (list.step())
        names.insert(list.text(0).toLower());
    return names;
}

// Compiles statements on a database with every function call watched: the first function
// outside the safe set is refused and remembered.
class FunctionWatch {
public:
    explicit FunctionWatch(sqlite3* db)
        : db_(db)
        , safe_(safeFunctions(db)) {
        // Every function must reach the watch, also those that SQLite keeps out of a schema it
        // does not trust.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
        sqlite3_set_authorizer(db_, authorize, this);
    }
    ~FunctionWatch() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    FunctionWatch(const FunctionWatch&) = delete;
    FunctionWatch& operator=(const FunctionWatch&) = delete;

    // The names of the columns that sql gives; empty when it does not compile, which also
    // means that it runs nothing.
    QStringList compile(const QString& sql) {
        sqlite3_stmt* statement = nullptr;
        QStringList columns;
        if (sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr) ==
            SQLITE_OK) {
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns << QString::fromUtf8(sqlite3_column_name(statement, i));
        } else if (const QString error = QString::fromUtf8(sqlite3_errmsg(db_));
                   refused_.isEmpty() && error.startsWith(u"unsafe use of "_qs)) {
            // Functions that SQLite never lets a schema call are refused before they are
            // watched.
            refused_ = error.mid(14).chopped(2);
        }
        sqlite3_finalize(statement);
        return columns;
    }
    const QString& refused() const { return refused_; }

private:
    static int authorize(void* context, int action, const char*, const char* function, const char*,
                         const char*) {
        auto* watch = static_cast<FunctionWatch*>(context);
        if (action != SQLITE_FUNCTION ||
            watch->safe_.contains(QString::fromUtf8(function).toLower()))
            return SQLITE_OK;
        if (watch->refused_.isEmpty())
            watch->refused_ = QString::fromUtf8(function);
        return SQLITE_DENY;
    }

    sqlite3* db_;
    const QSet<QString> safe_;
    QString refused_;
};

QString quotedName(const QString& name) {
    return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
}

// Compiles what codes everything of the table or view that may run: its columns' defaults and
// generated values, checks, index expressions and triggers; nothing runs.
void compileEverythingOf(FunctionWatch& watch, const QString& name) {
    const QString quoted = quotedName(name);
    QStringList assignments;
    for (const QString& column : watch.compile(u"SELECT * FROM "_qs + quoted))
        assignments << quotedName(column) + u" = "_qs + quotedName(column);
    // A view takes changes only through its triggers, which these compile; without any, they do
    // not compile.
    if (assignments.isEmpty())
        return;
    watch.compile(u"INSERT INTO "_qs + quoted + u" DEFAULT VALUES"_qs);
    watch.compile(u"UPDATE "_qs + quoted + u" SET "_qs + assignments.join(u", "_qs));
    watch.compile(u"DELETE FROM "_qs + quoted);
}

} // namespace

QString schemaProblems(const Database& db) {
    const Statement objects(db.get(),
                            QStringLiteral("SELECT type, name, sql FROM sqlite_schema WHERE type "
                                           "IN ('table', 'view') ORDER BY rowid"));
    QList<std::pair<QString, QString>> compiled;
    while (objects.step()) {
        if (objects.text(2).startsWith(u"CREATE VIRTUAL TABLE"_qs, Qt::CaseInsensitive))
            return QStringLiteral("it holds the virtual table %1").arg(objects.text(1));
        compiled.append({objects.text(0), objects.text(1)});
    }
    FunctionWatch watch(db.get());
    for (const auto& [type, name] : compiled) {
        compileEverythingOf(watch, name);
        if (!watch.refused().isEmpty())
            return QStringLiteral("its %1 %2 calls the function %3, which a restored database "
                                  "may not call")
                .arg(type, name, watch.refused());
    }
    return {};
}

RestoreImage::RestoreImage(const QString& path, const QString& disk, const BackupHeader& header,
                           const DatabaseEntry& entry, const Deadline& deadline)
    : copy_(fileStep([&] { return os::posix::TempFile(entry.dataFile, 0600); })) {
    if (copyImage(path, header.imageSize, copy_, deadline) != header.imageSha256)
        throw EngineError(ErrorCode::BackupUnreadable,
                          backupDamaged(disk) + u"it changed while it was read."_qs);
    const Database image(copy_.path(), SQLITE_OPEN_READONLY);
    // The check registers the collations that the schema's statements are compiled with.
    if (const QString problems = integrityProblems(image, deadline); !problems.isEmpty())
        throw EngineError(ErrorCode::BackupUnreadable, backupDamaged(disk) + problems);
    if (const QString problems = schemaProblems(image); !problems.isEmpty())
        throw EngineError(ErrorCode::BackupUnreadable,
                          u"The backup file '"_qs + disk + u"' is refused: "_qs + problems +
                              u"; no database of this system holds that."_qs);
}

} // namespace engine::sqlite
