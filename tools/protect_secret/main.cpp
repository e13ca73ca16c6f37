// protect-secret: reads a secret from standard input and prints its protected form under this
// machine's key, for installation settings such as EngineAdminPassword. The secret is read from
// standard input, never from the command line, so that it does not show in the process list.
#include "os/data_protection.h"
#include "os/error.h"
#include "os/program_manners.h"

#include <QTextStream>
#include <cstdio>

namespace {

constexpr os::ProgramUsage kUsage{"protect-secret", R"(Usage: protect-secret < SECRET
Reads one line, a secret, from standard input and prints its protected form under this machine's
key, as installation settings such as EngineAdminPassword store it. The secret never goes on the
command line, where the process list would show it.
Example: printf '%s\n' "$SA_PASSWORD" | protect-secret
Exit code: 0 done, 1 failure, 2 command line refused.
)"};

} // namespace

int main(int argc, char** argv) {
    if (const auto answered = os::answerHelpOrVersion(kUsage, argc, argv))
        return *answered;
    if (argc > 1)
        return os::refuseCommandLine(
            kUsage, "the secret comes from standard input, never from the command line");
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
