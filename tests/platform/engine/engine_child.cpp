// A second process for engine tests. "exec CONNSTR SQL" runs one statement (administration
// statements included) and prints "done"; "hold CONNSTR" opens a connection, prints "open" and
// keeps it until its input ends.
#include "engine/command.h"
#include "engine/connection.h"
#include "os/error.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    try {
        engine::Connection connection(args[2]);
        connection.setAdministrationAllowed(true);
        engine::Command command(connection);
        command.setCommandTimeout(0);
        if (args[1] == u"exec" && args.size() == 4) {
            command.setCommandText(args[3]);
            command.execute();
            std::puts("done");
        } else if (args[1] == u"hold") {
            command.setCommandText(QStringLiteral("SELECT 1"));
            command.execute();
            std::puts("open");
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        } else {
            return 2;
        }
    } catch (const os::Error& e) {
        std::printf("%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
