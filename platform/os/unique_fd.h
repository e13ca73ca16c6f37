// Ownership of one file descriptor: closed when its owner goes. Any thread; one owner at a time.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace os::posix {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes fd over; a negative value (a failed open, whose errno is left as it is) owns nothing.
    explicit UniqueFd(int fd) noexcept
        : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the owned descriptor and takes fd over. A close error is ignored, as Linux releases
    // the descriptor anyway: whoever must know whether writes reached the file closes it with
    // ::close(release()) and looks at the result. errno stays as it was, so that an owner going
    // out of scope between a failed call and the reading of its errno cannot change it.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) {
            const int error = errno;
            ::close(fd_);
            errno = error;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace os::posix
