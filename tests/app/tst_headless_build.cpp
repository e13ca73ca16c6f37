// The build without the desktop: the programs that the service's package carries load no GUI or X
// library, the server serves without a window even where a display is set, and the engine's setup
// program, which has no window to confirm in, installs as with /quiet.
#include "installation.h"
#include "serving_installation.h"

#include <QRegularExpression>
#include <QTest>

namespace {

const QString kServingState = QStringLiteral("[Link]\ninitstat=init is ok\n");

// The libraries that ldd lists for program, one name a line; empty when ldd fails.
QStringList loadedLibraries(const QString& program) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForFinished() || ldd.exitStatus() != QProcess::NormalExit || ldd.exitCode() != 0)
        return {};
    QStringList names;
    for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(u'\n')) {
        const QString name = line.trimmed().section(u' ', 0, 0);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

} // namespace

class TestHeadlessBuild : public QObject {
    Q_OBJECT
private slots:
    void loadsNoGuiLibrary_data();
    void loadsNoGuiLibrary();
    void servesWithoutWindowUnderDisplay();
    void setupWithoutSwitchInstallsQuietly();
};

void TestHeadlessBuild::loadsNoGuiLibrary_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("vevuvevod") << QStringLiteral(VEVUVEVOD_EXE);
    QTest::newRow("setup") << QStringLiteral(SETUP_PROGRAM);
    QTest::newRow("sconn") << QStringLiteral(SCONN_PROGRAM);
    QTest::newRow("vevuvevodctl") << QStringLiteral(CTL_PROGRAM);
}

// ldd lists what the program loads, through every library it needs in turn.
void TestHeadlessBuild::loadsNoGuiLibrary() {
    QFETCH(QString, program);
    const QStringList libraries = loadedLibraries(program);
    QVERIFY2(libraries.contains(QStringLiteral("libQt6Core.so.6")),
             qPrintable(libraries.join(u' ')));
    const QRegularExpression gui(QStringLiteral("^lib(Qt6(Gui|Widgets|OpenGL|XcbQpa|WaylandClient)|"
                                                "X|xcb|xkb|GL|EGL|wayland|gtk|gdk|cairo)"));
    for (const QString& library : libraries)
        QVERIFY2(!gui.match(library).hasMatch(), qPrintable(library));
}

// A display that nothing listens on: a program that opened a window would fail on it.
void TestHeadlessBuild::servesWithoutWindowUnderDisplay() {
    Installation installation;
    QVERIFY(installation.prepare(kServingState.toUtf8()));
    QVERIFY(makeServingState());
    QVERIFY(installation.addProgram(QStringLiteral("vevuvevod")));

    QProcess* server = installation.start(QStringLiteral("vevuvevod"), {}, QStringLiteral(":4711"));
    QVERIFY(waitUntilServing(installation));
    QVERIFY(installation.logged("vevuvevod", QStringLiteral("built without the desktop")));
    const auto client = installation.connectClient();
    QVERIFY(client);
    QCOMPARE(client->callText(QStringLiteral("GetServerStat"), {QString()}),
             QStringLiteral("islogin"));
    QCOMPARE(server->state(), QProcess::Running);
}

// Without a stored sa password, quiet mode refuses with its reason, installing nothing.
void TestHeadlessBuild::setupWithoutSwitchInstallsQuietly() {
    const test_support::TestSystemRoot root;
    QVERIFY(root.isValid());
    QProcess setup;
    setup.start(QStringLiteral(SETUP_PROGRAM));
    QVERIFY(setup.waitForFinished());
    QCOMPARE(setup.exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup.exitCode(), 1);
    const QByteArray error = setup.readAllStandardError();
    QVERIFY2(error.contains("installing as with /quiet"), error.constData());
    QVERIFY2(error.contains("No password for the login sa"), error.constData());
}

QTEST_GUILESS_MAIN(TestHeadlessBuild)
#include "tst_headless_build.moc"
