// Test helper: a program that runs, doing nothing, until it is ended; stands in for a program of
// the server's (the socket server) that must be seen running under its name.
#include <unistd.h>

int main() {
    for (;;)
        ::pause();
}
