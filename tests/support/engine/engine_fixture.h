// A temporary system root for engine tests: the instance QUILLANPERSON installed with its service
// running, and the folder of drive D: with its "data" folder. Used by the test's thread.
#pragma once

#include "os/install_settings.h"
#include "test_system_root.h"

#include <QString>
#include <QVariantList>

class EngineFixture {
public:
    static inline const QString kPassword = QStringLiteral("Quillan-2024!");

    // Fails the test when the instance cannot be made (see test_support.h).
    EngineFixture();

    bool isValid() const { return valid_; }
    QString root() const { return root_.path(); }
    // A path on drive D: of the system root.
    QString drivePath(const QString& relative) const {
        return os::InstallSettings().driveFolder(u'd') + u'/' + relative;
    }

    // The system's six-item default connection string, for the given catalog.
    static QString connectionString(const QString& catalog, const QString& password = kPassword);

    static QString service();
    void startService();
    void stopService();

    // Runs the statements in a database through a connection of its own, which may run the
    // administration statements as the console's routines do. Throws EngineError.
    static void execute(const QString& catalog, const QString& sql,
                        const QVariantList& parameters = {}, int commandTimeoutSeconds = 30);

    // Drops every database of the instance, with its service started first when it is stopped.
    void dropAllDatabases();

private:
    test_support::TestSystemRoot root_;
    bool valid_ = false;
};
