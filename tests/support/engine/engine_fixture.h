// A temporary system root for engine tests, with the folder of drive D: and its "data" folder, and
// the engine the tests run on:
// - the embedded engine (the default): the instance QUILLANPERSON installed with its service
//   running;
// - PostgreSQL, when the environment holds VEVUVEVOD_TEST_ENGINE=postgresql: a server of the test
//   program's own (local_postgres.h), started by the first fixture and kept until the program
//   ends, with every database dropped when a fixture is made. Its login "sa" has the password
//   kPassword and may create databases.
// Used by the test's thread.
#pragma once

#include "os/install_settings.h"
#include "test_system_root.h"

#include <QString>
#include <QVariantList>

class EngineFixture {
public:
    static inline const QString kPassword = QStringLiteral("Quillan-2024!");

    // Fails the test when the instance or the server cannot be made (see test_support.h).
    EngineFixture();

    // Whether the tests run on PostgreSQL rather than the embedded engine.
    static bool onPostgres();

    // Where the engines' SQL differs, what the tests write on the engine they run on:
    // The name under which a column created with an unquoted name arrives in a result: as
    // written, or folded to lower case by PostgreSQL.
    static QString fieldName(const QString& unquoted);
    // A column type for dates with times: the system's DATETIME, which PostgreSQL calls
    // TIMESTAMP.
    static QString dateTimeType();
    // A key column that the table fills when an insert leaves it out: the embedded engine's row
    // id (the highest key + 1), or PostgreSQL's identity column, which starts at 1000 to pass the
    // keys the tests insert themselves.
    static QString generatedKeyType();

    bool isValid() const { return valid_; }
    QString root() const { return root_.path(); }
    // A path on drive D: of the system root.
    QString drivePath(const QString& relative) const {
        return os::InstallSettings().driveFolder(u'd') + u'/' + relative;
    }

    // The system's six-item default connection string for the given catalog; on PostgreSQL, the
    // string that names the test program's server.
    static QString connectionString(const QString& catalog, const QString& password = kPassword);

    // The embedded engine's service. On PostgreSQL, starting and stopping the service start and
    // stop the server (a fast shutdown).
    static QString service();
    static void startService();
    static void stopService();

    // Runs the statements in a database through a connection of its own, which may run the
    // administration statements as the console's routines do. Throws EngineError.
    static void execute(const QString& catalog, const QString& sql,
                        const QVariantList& parameters = {}, int commandTimeoutSeconds = 30);

    // Drops every database of the instance, with its service started first when it is stopped;
    // on PostgreSQL every database but postgres and the templates, whoever uses it.
    static void dropAllDatabases();

private:
    test_support::TestSystemRoot root_;
    bool valid_ = false;
};
