// The class registry and the start-up switches: registration with its hook, unregistration in the
// right order, lookups by ProgID and CLSID, and what each start does with the registry.
#include "appserver/Halvex_Server_TLB.h"
#include "appserver/halvex_class.h"
#include "file_helpers.h"
#include "os/error.h"
#include "remote/class_registry.h"
#include "remote/com_server.h"
#include "test_system_root.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <memory>

using test_support::TestSystemRoot;

// Every test works in a TestSystemRoot of its own, so a class registered in one test is unknown in
// the next. Tests either call the registry directly, through the helpers below, or go through
// ComServer::initialize() as a starting server does.
class TestClassRegistry : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { root_.reset(); }

    void registeringTwiceLeavesOneOfEach();
    void unregisteringRemovesHookValuesFirst();
    void hookRunsAfterBaseValuesAndBeforeRemoval();
    void unwritableRegistryIsTheRegistrationError();
    void find_data();
    void find();
    void startMode_data();
    void startMode();
    void start_data();
    void start();
    void failedRegistration_data();
    void failedRegistration();

private:
    QString classFileText() const;
    // The result has to be checked: without the obstacle in place registration would succeed and
    // the test would blame the wrong thing.
    [[nodiscard]] bool makeRegistryUnwritable() const;

    std::unique_ptr<TestSystemRoot> root_;
};

namespace {

// Includes the braces; the lookups that need the bare form cut them off with mid(1, 36).
const QString kClsid = QLatin1String(Halvex_Server_TLB::CLASS_HalvexServer);

// Tests that watch the hook pass a registration of their own; the others get the one the real
// server uses.
void registerHalvexServer(
    const remote::ClassRegistration& registration = appserver::halvexServerRegistration()) {
    remote::ClassRegistry::registerClass(Halvex_Server_TLB::typeLibrary(), registration);
}

void unregisterHalvexServer(
    const remote::ClassRegistration& registration = appserver::halvexServerRegistration()) {
    remote::ClassRegistry::unregisterClass(Halvex_Server_TLB::typeLibrary(), registration);
}

// The object maker returns null because these tests stop at initialize() and ask for no instance.
std::unique_ptr<remote::ComServer> comServer() {
    return std::make_unique<remote::ComServer>(Halvex_Server_TLB::typeLibrary(),
                                               appserver::halvexServerRegistration(),
                                               [] { return nullptr; });
}

} // namespace

void TestClassRegistry::init() {
    root_ = std::make_unique<TestSystemRoot>();
    QVERIFY(root_->isValid());
}

// Gives an empty text when the file cannot be read. A check that something is absent therefore
// proves little unless another check shows that the file was there.
QString TestClassRegistry::classFileText() const {
    QFile file(remote::ClassRegistry::classFilePath(kClsid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestClassRegistry::makeRegistryUnwritable() const {
    // A file where the classes folder belongs: nothing can be written below it, even as root.
    const QString folder =
        remote::ClassRegistry::classFilePath(kClsid).section(QLatin1Char('/'), 0, -2);
    // Works while the folder does not exist yet, so call this before anything is registered.
    return test_support::writeFile(folder, "not a folder");
}

void TestClassRegistry::registeringTwiceLeavesOneOfEach() {
    registerHalvexServer();
    registerHalvexServer();
    const QString text = classFileText();
    // The line break in front and the equals sign behind pin the match to a whole key at the start
    // of a line. Two matches would mean that the second registration added to the file instead of
    // replacing the value.
    QCOMPARE(text.count(QStringLiteral("\nSockets=")), 1);
    QCOMPARE(text.count(QStringLiteral("\nWeb=")), 1);
    QVERIFY(text.contains(QStringLiteral("\nSockets=1\n")));
    QVERIFY(text.contains(QStringLiteral("\nWeb=1\n")));
    QVERIFY(text.contains(QStringLiteral("\nCategory=Borland DataSnap Application Servers\n")));
    QVERIFY(text.contains(QStringLiteral("\nProgID=Halvex_Server.HalvexServer\n")));
    QVERIFY(text.contains(QStringLiteral("\nDescription=HalvexServer Object\n")));
    QVERIFY(text.contains(QStringLiteral("\nTypeLib={81200601-0580-4FA4-9B16-E3EE8CEE7AED}\n")));
    QVERIFY(text.contains(QStringLiteral("\nVersion=1.0\n")));
    // The AppID is the same as the CLSID.
    QVERIFY(text.contains(QStringLiteral("\nAppID=") + kClsid + QLatin1Char('\n')));
    const auto entry = remote::ClassRegistry::find(QStringLiteral("Halvex_Server.HalvexServer"));
    QVERIFY(entry);
    QVERIFY(entry->sockets);
    QVERIFY(entry->web);
    QVERIFY(QFileInfo(entry->localServer).isAbsolute());
    // Shows that the socket path follows the test's root and does not point into the real system.
    QVERIFY(entry->factorySocket.startsWith(root_->path()));
}

void TestClassRegistry::unregisteringRemovesHookValuesFirst() {
    registerHalvexServer();
    remote::ClassRegistration registration = appserver::halvexServerRegistration();
    QString seenAfterHook;
    // Wraps the real hook and takes a snapshot of the class file right after it, the one moment
    // between the removal of the hook's values and that of the class.
    registration.hook = [&](bool registering, const QString& clsid, const QString& progId) {
        appserver::UpdateRegistry(registering, clsid, progId);
        seenAfterHook = classFileText();
    };
    unregisterHalvexServer(registration);
    // The hook's values were gone while the class itself was still there.
    QVERIFY(seenAfterHook.contains(QStringLiteral("\nCLSID=") + kClsid));
    QVERIFY(!seenAfterHook.contains(QStringLiteral("Sockets")));
    QVERIFY(!seenAfterHook.contains(QStringLiteral("Web")));
    QVERIFY(!QFile::exists(remote::ClassRegistry::classFilePath(kClsid)));
    // Unregistering what is not registered is no error.
    unregisterHalvexServer();
}

void TestClassRegistry::hookRunsAfterBaseValuesAndBeforeRemoval() {
    remote::ClassRegistration registration = appserver::halvexServerRegistration();
    QStringList seen;
    // Called once for each direction. A comparison that fails in here leaves just the lambda, and
    // the entry missing from seen then shows in the final comparison.
    registration.hook = [&](bool registering, const QString& clsid, const QString& progId) {
        QCOMPARE(clsid, kClsid);
        QCOMPARE(progId, QStringLiteral("Halvex_Server.HalvexServer"));
        // Records two digits: whether this is a registration, and whether the base values are in
        // the file at that moment.
        seen << QStringLiteral("%1 %2")
                    .arg(registering)
                    .arg(classFileText().contains(QStringLiteral("LocalServer=")));
    };
    registerHalvexServer(registration);
    unregisterHalvexServer(registration);
    // "1 1" means that the base values were written before the hook ran on registering; "0 1"
    // means that they were still there when it ran on unregistering. A hook can therefore rely on
    // the class entry in both cases.
    QCOMPARE(seen, QStringList({QStringLiteral("1 1"), QStringLiteral("0 1")}));
}

void TestClassRegistry::unwritableRegistryIsTheRegistrationError() {
    QVERIFY(makeRegistryUnwritable());
    try {
        registerHalvexServer();
        QFAIL("registered");
    } catch (const os::Error& error) {
        // Callers get one fixed message for the failed registration, not the text of the file
        // error beneath it.
        QCOMPARE(error.message(), QStringLiteral("Error creating system registry entry"));
    }
}

void TestClassRegistry::find_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("ProgID") << "Halvex_Server.HalvexServer" << true;
    QTest::newRow("ProgID in other case") << "HALVEX_SERVER.halvexserver" << true;
    QTest::newRow("CLSID") << kClsid << true;
    // Skips the opening brace and takes the 36 characters of the identifier, leaving out the
    // closing brace.
    QTest::newRow("CLSID without braces, lower case") << kClsid.mid(1, 36).toLower() << true;
    QTest::newRow("library name only") << "Halvex_Server" << false;
    QTest::newRow("empty") << "" << false;
    // A name may come from a client, so it must not be used as part of a file path before it is
    // recognised.
    QTest::newRow("a path") << "../../../etc/passwd" << false;
    // The name with its extension would lead to the class file if it were simply appended to the
    // folder; it is neither a ProgID nor a CLSID.
    QTest::newRow("file name of the class file") << kClsid.mid(1, 36) + ".ini" << false;
}

void TestClassRegistry::find() {
    QFETCH(QString, name);
    QFETCH(bool, found);
    registerHalvexServer();
    const auto entry = remote::ClassRegistry::find(name);
    QCOMPARE(entry.has_value(), found);
    // The entry may be read only when there is one; for the rows not found it is empty.
    if (found)
        QCOMPARE(entry->clsid, kClsid);
}

void TestClassRegistry::startMode_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<remote::StartMode>("mode");
    using enum remote::StartMode;
    QTest::newRow("none") << QStringList() << Normal;
    QTest::newRow("/RegServer") << QStringList{"/RegServer"} << RegisterServer;
    QTest::newRow("-regserver") << QStringList{"-regserver"} << RegisterServer;
    QTest::newRow("-UNREGSERVER") << QStringList{"-UNREGSERVER"} << UnregisterServer;
    QTest::newRow("/unregserver") << QStringList{"/unregserver"} << UnregisterServer;
    QTest::newRow("-Embedding") << QStringList{"-Embedding"} << Automation;
    QTest::newRow("/AUTOMATION") << QStringList{"/AUTOMATION"} << Automation;
    QTest::newRow("without - or /") << QStringList{"regserver"} << Normal;
    // Exactly one leading character is taken off, so the second dash stays part of the word and
    // nothing matches.
    QTest::newRow("--regserver") << QStringList{"--regserver"} << Normal;
    // The whole word has to match, not just its beginning.
    QTest::newRow("longer word") << QStringList{"-regserverx"} << Normal;
    QTest::newRow("among other arguments")
        << QStringList{"x", "-y", "/REGSERVER"} << RegisterServer;
    // The switch that decides is chosen by rank, not by position: embedding comes second here and
    // still wins. The next row shows the same for regserver over unregserver.
    QTest::newRow("embedding decides before regserver")
        << QStringList{"-regserver", "-embedding"} << Automation;
    QTest::newRow("regserver decides before unregserver")
        << QStringList{"-unregserver", "-regserver"} << RegisterServer;
}

void TestClassRegistry::startMode() {
    QFETCH(QStringList, arguments);
    // A switch is put where the program's name belongs. If the first entry were examined, the
    // "none" row would give RegisterServer instead of Normal.
    QFETCH(remote::StartMode, mode);
    // The program's own name is never a switch.
    QCOMPARE(remote::startModeOf(QStringList{QStringLiteral("/regserver")} + arguments), mode);
}

void TestClassRegistry::start_data() {
    QTest::addColumn<bool>("registeredBefore");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("endProcess");
    QTest::addColumn<bool>("registeredAfter");
    QTest::newRow("register and end") << false << "-regserver" << true << true;
    QTest::newRow("unregister and end") << true << "/UnRegServer" << true << false;
    // An empty argument stands for a start without switches; start() then passes the program's
    // name alone.
    QTest::newRow("ordinary start registers silently") << false << "" << false << true;
    QTest::newRow("embedding start registers too") << false << "-Embedding" << false << true;
}

void TestClassRegistry::start() {
    QFETCH(bool, registeredBefore);
    QFETCH(QString, argument);
    QFETCH(bool, endProcess);
    QFETCH(bool, registeredAfter);
    if (registeredBefore)
        registerHalvexServer();
    // The first entry takes the place of the program's name and is not examined as a switch.
    QStringList arguments{QStringLiteral("vevuvevod")};
    if (!argument.isEmpty())
        arguments << argument;
    // Uses initialize(), which deals with the switches and the registry. The server is a temporary
    // that is gone after this line, so what is checked below is the outcome and what stayed in the
    // registry.
    const remote::StartOutcome outcome = comServer()->initialize(arguments);
    QCOMPARE(outcome.endProcess, endProcess);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(remote::ClassRegistry::find(kClsid).has_value(), registeredAfter);
}

void TestClassRegistry::failedRegistration_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("endProcess");
    QTest::addColumn<QString>("message");
    QTest::newRow("-regserver ends with the error")
        << "-regserver" << true << "Error creating system registry entry";
    QTest::newRow("-unregserver ends with the error")
        << "-unregserver" << true << "Error removing system registry entry";
    // The server can still run without its registration, so the outcome carries neither an error
    // code nor a message.
    QTest::newRow("an ordinary start ignores the failure") << "" << false << "";
}

void TestClassRegistry::failedRegistration() {
    QFETCH(QString, argument);
    QFETCH(bool, endProcess);
    QFETCH(QString, message);
    // A folder where the class file belongs: it can be neither replaced nor removed, even by root.
    const QString classFile = remote::ClassRegistry::classFilePath(kClsid);
    // Creates a folder under the very name of the class file, along with the folders above it.
    QVERIFY(QDir().mkpath(classFile));
    QFile inside(classFile + QStringLiteral("/blocker"));
    // Opening for writing creates the file even though nothing is written. It keeps the folder
    // from being empty, and a folder with content cannot be removed by a plain delete.
    QVERIFY(inside.open(QIODevice::WriteOnly));
    QStringList arguments{QStringLiteral("vevuvevod")};
    if (!argument.isEmpty())
        arguments << argument;
    const remote::StartOutcome outcome = comServer()->initialize(arguments);
    QCOMPARE(outcome.endProcess, endProcess);
    // The exit code follows the switch: 1 where the start had no other purpose than the registry,
    // 0 where the server goes on.
    QCOMPARE(outcome.exitCode, endProcess ? 1 : 0);
    QCOMPARE(outcome.message, message);
}

QTEST_GUILESS_MAIN(TestClassRegistry)
#include "tst_remote_class_registry.moc"
