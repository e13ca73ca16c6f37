// An installation whose server runs headless and serves, for the tests of its control socket.
// Test thread.
#pragma once

#include "installation.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

// What the server logs once it serves.
inline const QString kServing = QStringLiteral("服务已就绪");

// The installation with its database backed by a running engine and the server started
// headless, serving, its vendor at vendorBaseUrl and moreSettings added to install.ini; the
// server's process. Null, the test failed, when it does not serve.
[[nodiscard]] inline QProcess*
startServing(Installation& installation,
             const QByteArray& vendorBaseUrl = "http://www.example.invalid",
             const QByteArray& moreSettings = {}) {
    QFile install(os::SystemRoot::installSettingsFile());
    if (!installation.prepare(
            "[Link]\ninitstat=init is ok\nConnStr=Provider=SQLOLEDB.1;User ID=sa;Password=" +
                kTestSaPassword.toUtf8() +
                ";Initial Catalog=Orsel_Person;Data Source=127.0.0.1\\QUILLANPERSON\n",
            vendorBaseUrl) ||
        !install.open(QIODevice::Append) || install.write(moreSettings) != moreSettings.size() ||
        !install.flush() || !makeServingState() ||
        !installation.addProgram(QStringLiteral("vevuvevod"))) {
        test_support::fail(QStringLiteral("Cannot prepare the installation"));
        return nullptr;
    }
    QProcess* server = installation.start(QStringLiteral("vevuvevod"));
    const QDeadlineTimer deadline(30000);
    while (!installation.logged(QStringLiteral("vevuvevod"), kServing)) {
        if (deadline.hasExpired()) {
            test_support::fail(u"Not serving: "_qs + installation.logText("vevuvevod"));
            return nullptr;
        }
        QTest::qWait(50);
    }
    return server;
}
