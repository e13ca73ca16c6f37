// The seven remote methods of THalvexServer and the query routine OpenQuery.
#include "appserver/untRDM.h"
#include "engine/engine_error.h"
#include "os/error.h"
#include "os/log_text.h"

namespace appserver {

namespace {

// How many characters of each text a client reports of its login the log keeps.
constexpr qsizetype kMaxClientTextLength = 256;

} // namespace

void THalvexServer::OpenQuery(engine::Query& query, const QString& sql, QString& error) {
    try {
        query.close();
        query.setSql(sql);
        if (query.prepared())
            query.setPrepared(false);
        query.setPrepared(true);
        clientSql_.alone([&] { query.open(); });
        error.clear();
        query.setPrepared(false);
    } catch (const os::Error& e) {
        query.close();
        error = e.message();
    }
}

// A statement that cannot be translated is answered like one that fails to run. A lone statement
// that changes rows goes to the database's shared writer; any other text, or one sent inside the
// client's own transaction, runs on the instance's connection. A batch of SQL Server's dialect
// runs there through the interpreter and answers the message of its first error.
QString THalvexServer::DOSQL(const QString& aSQL) {
    QString result;
    QString statement;
    try {
        if (clientSql_.isBatch(aSQL)) {
            const tsql::BatchOutcome outcome =
                clientSql_.runBatch(aSQL, qryDOSQL.commandTimeout(), false);
            return outcome.error ? outcome.error->message() : QString();
        }
        statement = clientSql_.forExecution(aSQL);
    } catch (const os::Error& e) {
        return e.message();
    }
    // The statement's failure reads the same whichever connection ran it.
    try {
        const bool shared = DBLink.runShared(statement, [&](engine::Connection& writer) {
            engine::Command command(writer);
            command.setCommandTimeout(qryDOSQL.commandTimeout());
            command.setCommandText(statement);
            command.execute();
            return true;
        });
        if (shared)
            return result;
    } catch (const os::Error& e) {
        return clientSql_.message(e, aSQL);
    }
    qryDOSQL.setCommandText(statement);
    if (qryDOSQL.prepared())
        qryDOSQL.setPrepared(false);
    qryDOSQL.setPrepared(true);
    try {
        clientSql_.alone([&] { qryDOSQL.execute(); });
    } catch (const os::Error& e) {
        result = clientSql_.message(e, aSQL);
    }
    qryDOSQL.setPrepared(false);
    return result;
}

// The counter is read and raised in one statement, so that two clients drawing the same counter
// at once never receive the same value. The name is bound, never part of the text.
QString THalvexServer::drawCounter(engine::Query& query, const QString& name) {
    QString result = QStringLiteral("-1");
    QString error;
    query.setParameters({name});
    OpenQuery(query,
              QStringLiteral("UPDATE t_Param SET ParamValue = ParamValue + 1 WHERE ParamName = ?1 "
                             "AND CAST(ParamValue AS INTEGER) = ParamValue RETURNING ParamValue"),
              error);
    if (!query.eof()) {
        result = QString::number(query.asInteger(0));
    } else {
        // A counter that holds no whole number is left as it is and fails the call.
        OpenQuery(query, QStringLiteral("SELECT ParamValue FROM t_param WHERE ParamName = ?1"),
                  error);
        if (!query.eof())
            query.asInteger(0);
    }
    query.close();
    return result;
}

// The draw goes to the database's shared writer unless the client holds a transaction of its own;
// a draw whose batch failed to commit answers -1, as a draw that fails on its own does.
QString THalvexServer::GenSER(const QString& ParamName) {
    QString result;
    try {
        const bool shared = DBLink.runShared([&](engine::Connection& writer) {
            engine::Query query(writer);
            query.setCursorType(qryParam.cursorType());
            query.setCommandTimeout(qryParam.commandTimeout());
            query.setCacheSize(qryParam.cacheSize());
            result = drawCounter(query, ParamName);
            return true;
        });
        if (shared)
            return result;
    } catch (const engine::EngineError&) {
        return QStringLiteral("-1");
    }
    return drawCounter(qryParam, ParamName);
}

QString THalvexServer::GetServerStat(const QString&) {
    return QStringLiteral("islogin");
}

QString THalvexServer::GetClientNewVer(const QString&) {
    return console_.latestClientVersion();
}

QString THalvexServer::GetServerMessage1(const QString&) {
    return QString();
}

QString THalvexServer::GetServerMessage2(const QString&) {
    return QString();
}

QString THalvexServer::GetClientLoginLog(const QString& StrClientComputer,
                                         const QString& StrClientIP,
                                         const QString& StrClientAccount) {
    // Each text the client chose is cut to its own length, so that all three show.
    console_.appendLog(QStringLiteral("登陆:") +
                       os::logText(StrClientComputer, kMaxClientTextLength) + QStringLiteral("  ") +
                       os::logText(StrClientIP, kMaxClientTextLength) + QStringLiteral("  ") +
                       os::logText(StrClientAccount, kMaxClientTextLength));
    return QString();
}

} // namespace appserver
