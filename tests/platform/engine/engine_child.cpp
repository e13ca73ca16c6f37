// A second process for engine tests. "exec CONNSTR SQL" runs one statement (administration
// statements included) and prints "done". "hold CONNSTR [SQL]" runs SQL (default: SELECT 1) on a
// connection, prints "open" and keeps the connection until a line arrives on its input; "read
// CONNSTR SQL" does the same with a query that has read its first row of several. Either then uses
// the connection once more (a statement, or the query's next row) and prints "done" or the
// failure.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/query.h"
#include "os/error.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

void waitForALine() {
    std::puts("open");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

} // namespace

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
        } else if (args[1] == u"hold") {
            command.setCommandText(args.value(3, QStringLiteral("SELECT 1")));
            command.execute();
            waitForALine();
            command.setCommandText(QStringLiteral("SELECT 1"));
            command.execute();
        } else if (args[1] == u"read" && args.size() == 4) {
            engine::Query query(connection);
            query.setCacheSize(1);
            query.setSql(args[3]);
            query.open();
            waitForALine();
            query.next();
            query.next();
        } else {
            return 2;
        }
        std::puts("done");
    } catch (const os::Error& e) {
        std::printf("%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
