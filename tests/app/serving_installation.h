// An installation whose server runs headless and serves, for the tests of its control socket.
// Test thread.
#pragma once

#include "installation.h"
#include "test_support.h"

#include <QFile>
#include <QProcess>

// What the server logs once it serves.
inline const QString kServing = QStringLiteral("服务已就绪");
// How long a started server may take to serve, on a loaded machine; only a failing test waits
// that long.
constexpr int kServingLimitMs = 60000;

// Waits until the program started as name serves. False, the test failed with its log, when it
// does not within timeoutMs.
[[nodiscard]] inline bool waitUntilServing(const Installation& installation,
                                           const QString& name = QStringLiteral("vevuvevod"),
                                           int timeoutMs = kServingLimitMs) {
    return installation.waitUntilLogged(name, kServing, timeoutMs, QStringLiteral("Not serving"));
}

// How startServing starts the server: its vendor, settings added to install.ini, and the
// arguments of the server (headless, without a display, whatever they are).
struct ServingOptions {
    QByteArray vendorBaseUrl = "http://www.example.invalid";
    QByteArray moreSettings{};
    QStringList arguments{};
};

// The installation with its database backed by a running engine and the server started as the
// options say, serving; the server's process. Null, the test failed, when it does not serve.
[[nodiscard]] inline QProcess* startServing(Installation& installation,
                                            const ServingOptions& options = {}) {
    QFile install(os::SystemRoot::installSettingsFile());
    if (!installation.prepare(
            "[Link]\ninitstat=init is ok\nConnStr=Provider=SQLOLEDB.1;User ID=sa;Password=" +
                kTestSaPassword.toUtf8() +
                ";Initial Catalog=Orsel_Person;Data Source=127.0.0.1\\QUILLANPERSON\n",
            options.vendorBaseUrl) ||
        !install.open(QIODevice::Append) ||
        install.write(options.moreSettings) != options.moreSettings.size() || !install.flush() ||
        !makeServingState() || !installation.addProgram(QStringLiteral("vevuvevod"))) {
        test_support::fail(QStringLiteral("Cannot prepare the installation"));
        return nullptr;
    }
    QProcess* server = installation.start(QStringLiteral("vevuvevod"), options.arguments);
    return waitUntilServing(installation) ? server : nullptr;
}
