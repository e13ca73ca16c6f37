// The seven remote methods of THalvexServer and the query routine OpenQuery.
#include "appserver/untRDM.h"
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
        query.open();
        error.clear();
        query.setPrepared(false);
    } catch (const os::Error& e) {
        query.close();
        error = e.message();
    }
}

// A statement that cannot be translated is answered like one that fails to run.
QString THalvexServer::DOSQL(const QString& aSQL) {
    QString result;
    QString statement;
    try {
        statement = clientSql_.forExecution(aSQL);
    } catch (const os::Error& e) {
        return e.message();
    }
    qryDOSQL.setCommandText(statement);
    if (qryDOSQL.prepared())
        qryDOSQL.setPrepared(false);
    qryDOSQL.setPrepared(true);
    try {
        qryDOSQL.execute();
    } catch (const os::Error& e) {
        result = clientSql_.message(e, aSQL);
    }
    qryDOSQL.setPrepared(false);
    return result;
}

// The counter is read and raised in one statement, so that two clients drawing the same counter
// at once never receive the same value. The name is bound, never part of the text.
QString THalvexServer::GenSER(const QString& ParamName) {
    QString result = QStringLiteral("-1");
    QString error;
    qryParam.setParameters({ParamName});
    OpenQuery(qryParam,
              QStringLiteral("UPDATE t_Param SET ParamValue = ParamValue + 1 WHERE ParamName = ?1 "
                             "AND CAST(ParamValue AS INTEGER) = ParamValue RETURNING ParamValue"),
              error);
    if (!qryParam.eof()) {
        result = QString::number(qryParam.asInteger(0));
    } else {
        // A counter that holds no whole number is left as it is and fails the call.
        OpenQuery(qryParam, QStringLiteral("SELECT ParamValue FROM t_param WHERE ParamName = ?1"),
                  error);
        if (!qryParam.eof())
            qryParam.asInteger(0);
    }
    qryParam.close();
    return result;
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
