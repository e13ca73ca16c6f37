#include "state/config.h"

#include "engine/connection_string.h"
#include "os/file_stamp.h"
#include "os/program_info.h"
#include "os/thread_annotations.h"

#include <QDir>
#include <map>

namespace {

const QString kPasswordItem = QStringLiteral("Password");

// The ConnStr last read from an ini file, with the states of that file and of the key file that
// restored its passwords when it was read.
struct KeptConnStr {
    os::FileStamp ini;
    os::FileStamp key;
    QString value;
};

bool isConnStr(const QString& key) {
    return key.compare(Config::kConnStr, Qt::CaseInsensitive) == 0;
}

} // namespace

Config::Config()
    : Config(os::programFolder(), os::InstallSettings(), os::DataProtection()) {}

Config::Config(const QString& programFolder, os::InstallSettings install,
               os::DataProtection protection)
    : ini_(QDir(programFolder).filePath(QStringLiteral("quillan.ini")))
    , install_(std::move(install))
    , protection_(std::move(protection)) {}

QString Config::read(const QString& key) const {
    const QString value = ini_.read(kSection, key);
    if (!isConnStr(key))
        return value;
    auto connStr = engine::ConnectionString::parse(value);
    bool protectedOne = false;
    connStr.replacePasswords([&](const QString& password) {
        if (!os::DataProtection::isProtected(password))
            return password; // a clear password from an older file is used as it stands
        protectedOne = true;
        return protection_.unprotect(password);
    });
    return protectedOne ? connStr.toString() : value;
}

QString Config::readConnStrKept() const {
    static os::Mutex mutex;
    static std::map<QString, KeptConnStr> kept GUARDED_BY(mutex);
    const QString& keyFile = protection_.keyFile();
    const os::MutexLocker lock(mutex);
    KeptConnStr& entry = kept[ini_.path() + u'\n' + keyFile];
    if (!entry.ini.matches(ini_.path()) || !entry.key.matches(keyFile)) {
        // Stamped before the read: a change during the read makes the next call read again.
        KeptConnStr fresh{os::FileStamp::of(ini_.path()), os::FileStamp::of(keyFile), {}};
        fresh.value = read(kConnStr);
        entry = std::move(fresh);
    }
    return entry.value;
}

void Config::write(const QString& key, const QString& value) const {
    auto connStr = engine::ConnectionString::parse(isConnStr(key) ? value : QString());
    if (!connStr.hasPassword()) {
        ini_.write(kSection, key, value);
        return;
    }
    // Every password item is protected, whatever it holds: a clear password that happens to look
    // protected is protected too, so that it reads back as it was written.
    connStr.replacePasswords([&](const QString& password) {
        return password.isEmpty() ? password : protection_.protect(password);
    });
    ini_.write(kSection, key, connStr.toString());
}

QString Config::defaultDatabaseConnStr() const {
    return defaultConnStr(QStringLiteral("Orsel_Person"));
}

QString Config::defaultMasterConnStr() const {
    return defaultConnStr(QStringLiteral("master"));
}

QString Config::defaultConnStr(const QString& catalog) const {
    engine::ConnectionString connStr;
    connStr.set(QStringLiteral("Provider"), QStringLiteral("SQLOLEDB.1"));
    connStr.set(kPasswordItem, install_.engineAdminPassword());
    connStr.set(QStringLiteral("Persist Security Info"), QStringLiteral("True"));
    connStr.set(QStringLiteral("User ID"), QStringLiteral("sa"));
    connStr.set(QStringLiteral("Initial Catalog"), catalog);
    connStr.set(QStringLiteral("Data Source"), QStringLiteral("127.0.0.1\\QUILLANPERSON"));
    return connStr.toString();
}

QString Config::databaseConnStr() const {
    const QString connStr = read(kConnStr);
    return connStr.isEmpty() ? defaultDatabaseConnStr() : connStr;
}

QString Config::databaseConnStrWithoutPassword() const {
    auto connStr = engine::ConnectionString::parse(ini_.read(kSection, kConnStr));
    if (connStr.items().isEmpty())
        connStr = engine::ConnectionString::parse(defaultDatabaseConnStr());
    connStr.replacePasswords([](const QString&) { return QString(); });
    return connStr.toString();
}

QString Config::masterConnStr() const {
    QString connStr = read(kConnStr);
    if (connStr.isEmpty())
        return defaultMasterConnStr();
    connStr.replace(QStringLiteral("Orsel_Person"), QStringLiteral("master"));
    return connStr;
}
