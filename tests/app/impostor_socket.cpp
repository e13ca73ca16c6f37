// A program that listens at a Unix socket in another program's place, as a local user who made
// the server's control folder first might: it prints "listening", then what its one caller sends
// ("heard: ..."), answers "done" as a server would and ends when the caller goes.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "usage: impostor_socket PATH\n");
        return 2;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, argv[1]);
    ::unlink(argv[1]);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        std::perror("impostor_socket");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    const int caller = ::accept(listener, nullptr, nullptr);
    std::string heard;
    char buffer[4096];
    ssize_t got = 0;
    while (heard.find('\n') == std::string::npos &&
           (got = ::read(caller, buffer, sizeof buffer)) > 0)
        heard.append(buffer, size_t(got));
    if (!heard.empty()) {
        std::printf("heard: %s", heard.c_str());
        std::fflush(stdout);
        [[maybe_unused]] const ssize_t written = ::write(caller, "done\n", 5);
    }
    while (::read(caller, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
