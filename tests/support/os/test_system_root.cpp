#include "test_system_root.h"

#include "file_helpers.h"
#include "os/system_root.h"
#include "test_support.h"

#include <QFile>
#include <vector>

namespace test_support {

namespace {

const char* const kVariable = "VEVUVEVOD_ROOT";

// Below a file that is not a folder: every path there fails, for root as well.
const QString kUnusableRoot = QStringLiteral("/dev/null/no-test-root");

// The variable before the first SystemRootVariable, and those alive, oldest first.
struct Variables {
    std::optional<QByteArray> original;
    std::vector<const SystemRootVariable*> alive;
};

Variables& variables() {
    static Variables instance;
    return instance;
}

// An unset variable and one set to an empty value stay distinct, so each is restored as it was.
std::optional<QByteArray> valueNow() {
    if (!qEnvironmentVariableIsSet(kVariable))
        return std::nullopt;
    return qgetenv(kVariable);
}

void setValue(const std::optional<QByteArray>& value) {
    if (value)
        qputenv(kVariable, *value);
    else
        qunsetenv(kVariable);
    os::SystemRoot::reload();
}

} // namespace

SystemRootVariable::SystemRootVariable(const std::optional<QByteArray>& value)
    : value_(value) {
    Variables& all = variables();
    // Only the first of several living objects sees the value from outside; a later one would save
    // a test's value.
    if (all.alive.empty())
        all.original = valueNow();
    all.alive.push_back(this);
    setValue(value_);
}

SystemRootVariable::~SystemRootVariable() {
    Variables& all = variables();
    // Leaves the list before the new last entry is read. With A and then B alive, ending A keeps
    // B's value and ending B afterwards restores the original.
    std::erase(all.alive, this);
    setValue(all.alive.empty() ? all.original : all.alive.back()->value_);
}

// The members' order matters: root_ reads folder_ and variable_ reads root_. In reverse at the
// end, the variable is restored before the folder is removed.
TestSystemRoot::TestSystemRoot()
    : root_(folder_.isValid() ? folder_.path() : kUnusableRoot)
    , variable_(QFile::encodeName(root_)) {
    if (!folder_.isValid())
        fail(u"Cannot make a temporary system root: "_qs + folder_.errorString());
}

bool TestSystemRoot::writeInstallSettings(const QByteArray& lines) const {
    // As the installation makes it, whatever the umask: the server refuses settings that others
    // may write.
    const QString path = os::SystemRoot::installSettingsFile();
    return writeFile(path, "[Install]\n" + lines) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

} // namespace test_support
