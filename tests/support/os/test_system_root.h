// The system root of a test: VEVUVEVOD_ROOT for this process and the programs it starts, and
// os::SystemRoot reloaded to match. Made and ended on the test thread while none of our other
// threads run (os::SystemRoot::reload), e.g. in init() and cleanup().
#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <optional>

namespace test_support {

// Sets VEVUVEVOD_ROOT to value (unset for none) for its lifetime. Whatever order they end in, the
// newest one alive decides the variable, and when none is left the value from before the first
// returns. For tests of the variable itself; other tests use TestSystemRoot.
class SystemRootVariable {
public:
    explicit SystemRootVariable(const std::optional<QByteArray>& value);
    ~SystemRootVariable();
    SystemRootVariable(const SystemRootVariable&) = delete;
    SystemRootVariable& operator=(const SystemRootVariable&) = delete;

private:
    std::optional<QByteArray> value_;
};

// A temporary folder as the system root, removed when it ends. When the folder cannot be made the
// test fails, and the root (and path()) is a place below /dev/null, where nothing can be read or
// written: a test that goes on regardless never works on the real "/".
class TestSystemRoot {
public:
    TestSystemRoot();

    bool isValid() const { return folder_.isValid(); }
    QString path() const { return root_; }
    // A place below the root, e.g. path("etc/vevuvevod/install.ini").
    QString path(const QString& relative) const { return root_ + u'/' + relative; }

    // Writes etc/vevuvevod/install.ini: its [Install] section holding lines.
    [[nodiscard]] bool writeInstallSettings(const QByteArray& lines) const;

private:
    QTemporaryDir folder_;
    QString root_;
    SystemRootVariable variable_;
};

} // namespace test_support
