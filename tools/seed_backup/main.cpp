// seed-backup: makes the seed backup that ships beside the server. On an engine instance of its
// own, in a temporary system root that it makes and removes, it creates Orsel_Person as an
// installation does, runs the schema script in it (SQL Server's dialect, translated for the
// engine as a client's statements are) and writes the engine's backup of it with BACKUP DATABASE.
// Nothing outside that root and the backup file is touched. Exit code 0 on success; a failure is
// reported on stderr and writes no backup file.
#include "engine/connection.h"
#include "engine/connection_string.h"
#include "engine/instance.h"
#include "engine/tsql/script.h"
#include "os/error.h"
#include "os/install_settings.h"
#include "os/program_manners.h"
#include "os/service_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr os::ProgramUsage kUsage{"seed-backup", R"(Usage: seed-backup SCHEMA.sql BACKUP.dbk
Makes the seed backup of the HR database: creates Orsel_Person on an engine instance of its own
(in a temporary system root, removed afterwards), runs the statements of SCHEMA.sql (SQL
Server's dialect) in it and backs it up into BACKUP.dbk, whose folder must exist. An existing BACKUP.dbk is replaced.
Exit code: 0 done, 1 failure, 2 command line refused.
)"};

// The database as every installation creates it, so that the backup records the same collation.
const QString kCreateDatabase = QStringLiteral(
    "create database Orsel_Person ON (NAME = 'Orsel_Person', "
    "FILENAME='d:\\data\\Orsel_Person.MDF', SIZE = 1, FILEGROWTH = 10%) LOG ON (NAME = "
    "'Orsel_Person_Log', FILENAME = 'd:\\data\\Orsel_Person_Log.LDF', SIZE = 1, FILEGROWTH = "
    "10%) COLLATE Chinese_PRC_CI_AS");

QString connectionString(const QString& saPassword, const QString& catalog) {
    engine::ConnectionString connStr;
    connStr.set(QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1"));
    connStr.set(QStringLiteral("Data Source"), QStringLiteral("127.0.0.1\\QUILLANPERSON"));
    connStr.set(QStringLiteral("User ID"), QStringLiteral("sa"));
    connStr.set(QStringLiteral("Password"), saPassword);
    connStr.set(QStringLiteral("Initial Catalog"), catalog);
    return connStr.toString();
}

// A password that lives only as long as the temporary instance.
QString throwawayPassword() {
    return QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral("-Sa1");
}

QString readScript(const QString& path) {
    QFile script(path);
    if (!script.open(QIODevice::ReadOnly))
        throw os::Error(u"Cannot read "_qs + path + u": "_qs + script.errorString());
    return QString::fromUtf8(script.readAll());
}

// The statement that backs the database up into path, as a quoted literal with doubled quotes.
QString backupStatement(const QString& path) {
    QString literal = path;
    literal.replace(u'\'', u"''"_qs);
    return u"BACKUP DATABASE Orsel_Person TO DISK = '"_qs + literal + u"' WITH INIT"_qs;
}

// The engine instance's service, running for the life of the object. Stopping it lets go of every
// file of the instance, so the temporary root can be removed, also after a failure.
class RunningInstance {
public:
    explicit RunningInstance(const QString& service)
        : service_(service) {
        services_.start(service_);
    }
    ~RunningInstance() {
        try {
            services_.stop(service_);
        } catch (const os::Error& e) {
            std::fprintf(stderr, "seed-backup: %s\n", qPrintable(e.message()));
        }
    }
    RunningInstance(const RunningInstance&) = delete;
    RunningInstance& operator=(const RunningInstance&) = delete;

private:
    os::ServiceManager services_;
    QString service_;
};

void makeSeedBackup(const QString& script, const QString& backupPath) {
    const QString password = throwawayPassword();
    engine::installInstance(engine::kDefaultInstance, password);
    const RunningInstance instance(engine::engineServiceName(engine::kDefaultInstance));
    const QString dataFolder = os::InstallSettings().driveFolder(u'd') + u"/data"_qs;
    if (!QDir().mkpath(dataFolder))
        throw os::Error(u"Cannot make the folder "_qs + dataFolder);
    engine::Connection master(connectionString(password, QStringLiteral("master")));
    master.setAdministrationAllowed(true);
    master.execute(kCreateDatabase);
    engine::Connection database(connectionString(password, QStringLiteral("Orsel_Person")));
    const tsql::TranslatedScript translated =
        tsql::translateScript(script, tsql::Schema(), tsql::TargetEngine::Sqlite);
    database.beginTransaction();
    for (const QString& statement : translated.statements)
        database.execute(statement);
    database.commit();
    database.close();
    master.execute(backupStatement(backupPath));
}

int run(const QString& schemaPath, const QString& backupPath) {
    // The instance lives in a root of its own: the system root is read at its first use, below.
    QTemporaryDir root;
    if (!root.isValid()) {
        std::fprintf(stderr, "seed-backup: cannot make a temporary folder: %s\n",
                     qPrintable(root.errorString()));
        return 1;
    }
    qputenv("VEVUVEVOD_ROOT", QFile::encodeName(root.path()));
    try {
        makeSeedBackup(readScript(schemaPath), QFileInfo(backupPath).absoluteFilePath());
        return 0;
    } catch (const os::Error& e) {
        std::fprintf(stderr, "seed-backup: %s\n", qPrintable(e.message()));
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-')
        return os::refuseCommandLine(kUsage,
                                     "the schema script and the backup file are its two arguments");
    QCoreApplication app(argc, argv);
    return run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
}
