// Rewrites one key of an INI file in a loop until it is killed: the other side of the crash test.
#include "crash_file.h"
#include "os/ini_file.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const os::IniFile ini(QString::fromLocal8Bit(argv[1]));
    int counter = crash_file::counterOf(ini.read(crash_file::kSection, crash_file::kKey));
    for (bool first = true;; first = false) {
        ini.write(crash_file::kSection, crash_file::kKey, crash_file::payload(++counter));
        if (first) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
