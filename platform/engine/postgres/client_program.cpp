/*
 * Starts a PostgreSQL client program as a child process, waits for it as long as the deadline
 * allows and hands back what it printed. The connection settings reach the child through PG
 * variables built afresh for each run. A failed start, a timeout or a bad exit ends in an
 * exception, so output is returned only after exit code 0.
 */
#include "engine/postgres/client_program.h"

#include "engine/engine_error.h"
#include "engine/postgres/errors.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace engine::postgres {
namespace {

QProcessEnvironment clientEnvironment(const ServerTarget& target) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Settings of the server's own user must not point the programs elsewhere.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(u"PG"_qs))
            environment.remove(name);
    }
    environment.insert(u"PGHOST"_qs, target.host);
    environment.insert(u"PGPORT"_qs, QString::number(target.port));
    environment.insert(u"PGUSER"_qs, target.login);
    environment.insert(u"PGPASSWORD"_qs, target.password);
    environment.insert(u"PGCLIENTENCODING"_qs, u"UTF8"_qs);
    return environment;
}

// Backslashes are doubled before the quotes are escaped; the other order would double the
// backslashes that the quotes had just received. The name o'b becomes 'o\'b'.
QString conninfoValue(const QString& value) {
    return u'\'' + QString(value).replace(u'\\', u"\\\\"_qs).replace(u'\'', u"\\'"_qs) + u'\'';
}

} // namespace

QString databaseArgument(const QString& database) {
    return u"--dbname=dbname="_qs + conninfoValue(database);
}

QByteArray runClientProgram(const QString& program, const QStringList& arguments,
                            const ServerTarget& target, const Deadline& deadline) {
    if (deadline.expired())
        throwTimeout();
    QProcess process;
    process.setProcessEnvironment(clientEnvironment(target));
    process.start(program, arguments);
    if (!process.waitForStarted())
        throw EngineError(ErrorCode::StatementFailed,
                          u"Cannot run "_qs + program + u": "_qs + process.errorString());
    // QProcess takes -1 as no limit.
    const int limit = deadline.limited() ? deadline.remainingMs() : -1;
    if (!process.waitForFinished(limit)) {
        process.kill();
        // Waits for the killed child to be gone, so that process is not destroyed while it still
        // runs.
        process.waitForFinished(-1);
        throwTimeout();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw EngineError(ErrorCode::StatementFailed,
                          QString::fromUtf8(process.readAllStandardError()).trimmed());
    return process.readAllStandardOutput();
}

} // namespace engine::postgres
