// protect-secret: reads a secret from standard input and prints its protected form under this
// machine's key, for installation settings such as EngineAdminPassword. The secret is read from
// standard input, never from the command line, so that it does not show in the process list.
#include "os/data_protection.h"
#include "os/error.h"

#include <QTextStream>
#include <cstdio>

int main() {
    QTextStream in(stdin);
    const QString secret = in.readLine();
    try {
        QTextStream(stdout) << os::DataProtection().protect(secret) << '\n';
        return 0;
    } catch (const os::Error& error) {
        QTextStream(stderr) << error.message() << '\n';
        return 1;
    }
}
