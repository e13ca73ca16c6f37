// Shared by the console's tests: standard error captured into a file, to read what the console
// wrote there. Test thread.
#pragma once

#include <QStringList>
#include <QTemporaryFile>
#include <unistd.h>

// Standard error goes into a file for the object's lifetime.
class CapturedStandardError {
public:
    CapturedStandardError() {
        if (!file_.open())
            return;
        saved_ = ::dup(STDERR_FILENO);
        valid_ = saved_ >= 0 && ::dup2(file_.handle(), STDERR_FILENO) >= 0;
    }
    ~CapturedStandardError() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    bool isValid() const { return valid_; }
    QStringList lines() {
        file_.seek(0);
        return QString::fromUtf8(file_.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
    bool valid_ = false;
};
