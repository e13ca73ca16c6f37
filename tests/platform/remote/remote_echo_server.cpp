// Test support: a server program of the echo test class, started as the real server starts
// (switches, registration with Sockets=1 and Web=1, class factory). Creation failures are
// written to standard error as "creation failed: <message>".
#include "echo_contract.h"
#include "echo_object.h"
#include "remote/com_server.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

remote::ClassRegistration registration() {
    remote::ClassRegistration r;
    r.hook = [](bool registering, const QString& clsid, const QString&) {
        using namespace remote::ClassRegistry;
        if (registering) {
            setValue(clsid, QStringLiteral("Sockets"), QStringLiteral("1"));
            setValue(clsid, QStringLiteral("Web"), QStringLiteral("1"));
        } else {
            deleteValue(clsid, QStringLiteral("Sockets"));
            deleteValue(clsid, QStringLiteral("Web"));
        }
    };
    return r;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    remote::ComServer server(echo::library(), registration(),
                             [] { return std::make_unique<echo::EchoObject>(); });
    const remote::StartOutcome outcome = server.start(QCoreApplication::arguments());
    if (outcome.reportAndEnd())
        return outcome.exitCode;
    if (server.factory()) {
        QObject::connect(server.factory(), &remote::ClassFactory::creationFailed,
                         [](const QString& message) {
                             std::fprintf(stderr, "creation failed: %s\n", qPrintable(message));
                             std::fflush(stderr);
                         });
    }
    std::fprintf(stderr, "ready\n");
    std::fflush(stderr);
    return QCoreApplication::exec();
}
