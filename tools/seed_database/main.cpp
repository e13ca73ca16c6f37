// seed-database: brings an installed engine to a serving state until the console's setup steps
// do it: starts the engine service, creates the HR database Orsel_Person unless it exists, and
// runs a schema script in it. Logs in as sa with the installation's EngineAdminPassword.
// Exit code 0 on success; a failure is reported on stderr.
#include "engine/connection.h"
#include "engine/connection_string.h"
#include "os/error.h"
#include "os/install_settings.h"
#include "os/program_manners.h"
#include "os/service_manager.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

namespace {

constexpr os::ProgramUsage kUsage{"seed-database", R"(Usage: seed-database SCHEMA.sql
Brings the installed engine to a serving state: starts the engine service, creates the database
Orsel_Person unless it exists, and runs the statements of SCHEMA.sql in it, logged in as sa with
the installation's EngineAdminPassword. Exit code: 0 done, 1 failure, 2 command line refused.
)"};

const QString kEngineService = QStringLiteral("MSSQL$QUILLANPERSON");

QString connectionString(const QString& catalog) {
    engine::ConnectionString connStr;
    connStr.set(QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1"));
    connStr.set(QStringLiteral("Data Source"), QStringLiteral("127.0.0.1\\QUILLANPERSON"));
    connStr.set(QStringLiteral("User ID"), QStringLiteral("sa"));
    connStr.set(QStringLiteral("Password"), os::InstallSettings().engineAdminPassword());
    connStr.set(QStringLiteral("Initial Catalog"), catalog);
    return connStr.toString();
}

// The script's statements: its "--" comment lines dropped, split after each ";" at a line end.
QStringList statements(const QString& script) {
    QString text = script;
    text.remove(QRegularExpression(QStringLiteral("^\\s*--[^\\n]*\\n?"),
                                   QRegularExpression::MultilineOption));
    QStringList result;
    for (const QString& statement : text.split(QRegularExpression(QStringLiteral(";\\s*\\n")))) {
        if (!statement.trimmed().isEmpty())
            result.append(statement.trimmed());
    }
    return result;
}

void seed(const QString& schemaPath) {
    QFile schema(schemaPath);
    if (!schema.open(QIODevice::ReadOnly))
        throw os::Error(QStringLiteral("Cannot read ") + schemaPath);
    os::ServiceManager services;
    if (services.stateWord(kEngineService) != u"running")
        services.start(kEngineService);
    engine::Connection master(connectionString(QStringLiteral("master")));
    master.setAdministrationAllowed(true);
    try {
        engine::Connection existing(connectionString(QStringLiteral("Orsel_Person")));
        existing.open();
        std::fprintf(stderr, "seed-database: Orsel_Person exists already; left as it is\n");
        return;
    } catch (const os::Error&) {
        master.execute(QStringLiteral("CREATE DATABASE Orsel_Person COLLATE Chinese_PRC_CI_AS"));
    }
    engine::Connection database(connectionString(QStringLiteral("Orsel_Person")));
    for (const QString& statement : statements(QString::fromUtf8(schema.readAll())))
        database.execute(statement);
}

} // namespace

int main(int argc, char** argv) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    if (argc != 2 || argv[1][0] == '-')
        return os::refuseCommandLine(kUsage, "the schema script's file name is its one argument");
    QCoreApplication app(argc, argv);
    try {
        seed(QString::fromLocal8Bit(argv[1]));
        return 0;
    } catch (const os::Error& e) {
        std::fprintf(stderr, "seed-database: %s\n", qPrintable(e.message()));
        return 1;
    }
}
