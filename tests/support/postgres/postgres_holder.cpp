// Test support: starts a PostgreSQL of its own, says "ready" on standard output and runs until it
// is killed, as a test program that dies with its server running.
#include "local_postgres.h"
#include "os/error.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    try {
        const test_support::LocalPostgres server(test_support::LocalPostgres::Options{});
        std::printf("ready\n");
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const os::Error& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
}
