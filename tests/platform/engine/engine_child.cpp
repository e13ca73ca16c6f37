// A second process for engine tests. "exec CONNSTR SQL" runs one statement (administration
// statements included) and prints "done". "rows CONNSTR SQL" prints the first value of each row of
// a query, then "done". "insert CONNSTR WRITER" inserts the rows (WRITER * 1e9 + n, WRITER) into t
// for n = 1, 2... and draws from the one row of counter after each, until it is ended, printing
// "ID TIME" once an insert has returned and "draw VALUE TIME" once a draw has, TIME being the
// nanoseconds of the system's monotonic clock at the answer. "hostile
// CONNSTR" tries the pragmas that would weaken durability every 50 ms, printing "refused" or
// "accepted" for each, until it is ended, as a client without the administration's permission.
// "hold CONNSTR [SQL]" runs SQL (default: SELECT 1) on a connection, prints "open" and keeps the
// connection until a line arrives on its input; "read CONNSTR SQL" does the same with a query that
// has read its first row of several. Either then uses the connection once more (a statement, or the
// query's next row) and prints "done" or the failure.
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/query.h"
#include "os/error.h"

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

// The time of an answer, comparable between processes: the monotonic clock is the system's.
long long answerTime() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void waitForALine() {
    std::puts("open");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

[[noreturn]] void insertUntilEnded(engine::Connection& connection, qint64 writer) {
    engine::Command insert(connection);
    insert.setCommandText(QStringLiteral("INSERT INTO t (id, writer) VALUES (?1, ?2)"));
    insert.setPrepared(true);
    engine::Query draw(connection);
    for (qint64 n = 1;; ++n) {
        const qint64 id = writer * 1000000000 + n;
        insert.setParameters({id, writer});
        insert.execute();
        std::printf("%lld %lld\n", static_cast<long long>(id), answerTime());
        // A counter's draw, as GenSER makes it: answered once the query is closed, which ends
        // its statement and so commits it.
        draw.setSql(QStringLiteral("UPDATE counter SET value = value + 1 RETURNING value"));
        draw.open();
        const qint64 value = draw.asInteger(0);
        draw.close();
        std::printf("draw %lld %lld\n", static_cast<long long>(value), answerTime());
        std::fflush(stdout);
    }
}

[[noreturn]] void tryPragmasUntilEnded(engine::Command& command) {
    for (;;) {
        for (const char* pragma : {"PRAGMA synchronous = OFF", "PRAGMA wal_checkpoint(TRUNCATE)"}) {
            command.setCommandText(QLatin1String(pragma));
            try {
                command.execute();
                std::puts("accepted");
            } catch (const os::Error&) {
                std::puts("refused");
            }
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
        } else if (args[1] == u"rows" && args.size() == 4) {
            engine::Query query(connection);
            query.setSql(args[3]);
            for (query.open(); !query.eof(); query.next())
                std::printf("%s\n", qPrintable(query.value(0).toString()));
        } else if (args[1] == u"insert" && args.size() == 4) {
            insertUntilEnded(connection, args[3].toLongLong());
        } else if (args[1] == u"hostile") {
            connection.setAdministrationAllowed(false);
            tryPragmasUntilEnded(command);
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
