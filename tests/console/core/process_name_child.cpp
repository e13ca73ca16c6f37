// Test helper: runs IsProcessRunning or KillProcessByName as the user nobody, so that processes
// of root may neither be ended nor have their executables read.
//     process_name_child running NAME
//     process_name_child kill NAME FOLDER
// Exit code 0 when the routine returned true, 1 when false, 77 when the user cannot be switched.
#include "console/core/process_utils.h"

#include <QString>
#include <grp.h>
#include <unistd.h>

int main(int argc, char** argv) {
    constexpr uid_t kNobody = 65534;
    if (argc != 4 || ::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        return 77;
    const QString name = QString::fromLocal8Bit(argv[2]);
    const bool result = QByteArray(argv[1]) == "kill"
                            ? KillProcessByName(name, QString::fromLocal8Bit(argv[3]))
                            : IsProcessRunning(name);
    return result ? 0 : 1;
}
