#include "remote/class_registry.h"

#include "os/atomic_file.h"
#include "os/error.h"
#include "os/program_info.h"
#include "os/system_root.h"
#include "remote/class_file.h"

#include <QDir>
#include <QFile>

namespace remote::ClassRegistry {

namespace {

const QString kCategory = QStringLiteral("Borland DataSnap Application Servers");

[[noreturn]] void registryError() {
    throw os::Error(QStringLiteral("Error creating system registry entry"));
}

// Writes the file when its content changes; an unchanged registration writes nothing.
void save(const QString& path, const ClassFile& file) {
    const QByteArray bytes = file.toBytes();
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return;
    try {
        if (!QDir().mkpath(QFileInfo(path).path()))
            registryError();
        os::writeFileAtomically(path, bytes);
    } catch (const os::Error&) {
        registryError();
    }
}

template <typename Change> void update(const QString& clsid, Change change) {
    const QString path = classFilePath(clsid);
    ClassFile file = ClassFile::load(path);
    try {
        change(file);
    } catch (const os::Error&) {
        registryError();
    }
    save(path, file);
}

} // namespace

QString bareClsid(QString clsid) {
    if (clsid.startsWith(QLatin1Char('{')) && clsid.endsWith(QLatin1Char('}')))
        clsid = clsid.mid(1, clsid.size() - 2);
    return clsid.toUpper();
}

QString classFilePath(const QString& clsid) {
    return os::SystemRoot::classRegistryDir() + QLatin1Char('/') + bareClsid(clsid) +
           QStringLiteral(".ini");
}

QString defaultFactorySocket(const QString& progId) {
    return os::SystemRoot::path(QStringLiteral("var/lib/vevuvevod/sockets/") + progId.toLower() +
                                QStringLiteral(".sock"));
}

void registerClass(const ClassRegistration& r) {
    update(r.clsid, [&](ClassFile& file) {
        file.set(QStringLiteral("CLSID"), r.clsid);
        file.set(QStringLiteral("ProgID"), r.progId);
        file.set(QStringLiteral("Description"), r.description);
        file.set(QStringLiteral("LocalServer"),
                 r.localServer.isEmpty() ? os::programFilePath() : r.localServer);
        file.set(QStringLiteral("TypeLib"), r.typeLibrary);
        file.set(QStringLiteral("Version"), r.version);
        file.set(QStringLiteral("ThreadingModel"), r.threadingModel);
        file.set(QStringLiteral("FactorySocket"),
                 r.factorySocket.isEmpty() ? defaultFactorySocket(r.progId) : r.factorySocket);
    });
    if (r.hook)
        r.hook(true, r.clsid, r.progId);
}

void unregisterClass(const ClassRegistration& r) {
    if (r.hook)
        r.hook(false, r.clsid, r.progId);
    QFile::remove(classFilePath(r.clsid));
}

void setValue(const QString& clsid, const QString& name, const QString& value) {
    update(clsid, [&](ClassFile& file) { file.set(name, value); });
}

void deleteValue(const QString& clsid, const QString& name) {
    const QString path = classFilePath(clsid);
    ClassFile file = ClassFile::load(path);
    if (!file.contains(name))
        return;
    file.remove(name);
    try {
        os::writeFileAtomically(path, file.toBytes());
    } catch (const os::Error&) {
        // Removing a value that cannot be reached reports nothing.
    }
}

QString value(const QString& clsid, const QString& name) {
    return ClassFile::load(classFilePath(clsid)).value(name);
}

void registerRemoteDataModule(const QString& clsid) {
    update(clsid, [&](ClassFile& file) {
        file.set(QStringLiteral("AppID"), clsid);
        file.set(QStringLiteral("Category"), kCategory);
    });
}

void unregisterRemoteDataModule(const QString& clsid) {
    deleteValue(clsid, QStringLiteral("AppID"));
    deleteValue(clsid, QStringLiteral("Category"));
}

std::optional<ClassEntry> find(const QString& progIdOrClsid) {
    const QString wanted = bareClsid(progIdOrClsid);
    const QDir folder(os::SystemRoot::classRegistryDir());
    const QStringList names = folder.entryList({QStringLiteral("*.ini")}, QDir::Files);
    for (const QString& name : names) {
        const ClassFile file = ClassFile::load(folder.filePath(name));
        const QString clsid = file.value(QStringLiteral("CLSID"));
        const QString progId = file.value(QStringLiteral("ProgID"));
        if (clsid.isEmpty() ||
            (bareClsid(clsid) != wanted && progId.compare(progIdOrClsid, Qt::CaseInsensitive) != 0))
            continue;
        return ClassEntry{clsid,
                          progId,
                          file.value(QStringLiteral("LocalServer")),
                          file.value(QStringLiteral("FactorySocket")),
                          file.value(QStringLiteral("Sockets")) == QLatin1String("1"),
                          file.value(QStringLiteral("Web")) == QLatin1String("1")};
    }
    return std::nullopt;
}

} // namespace remote::ClassRegistry
