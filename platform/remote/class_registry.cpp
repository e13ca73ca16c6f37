/*
 * Keeps one file per class, named after its CLSID, in the registry folder, and looks classes up
 * there. Registering and setting values load the file, change it in memory and replace it whole,
 * so values that a change does not name survive. Single values are read straight from their file,
 * while find searches a list of all classes that the process keeps in memory and checks against
 * the folder's state on each call.
 */
#include "remote/class_registry.h"

#include "os/atomic_file.h"
#include "os/error.h"
#include "os/program_info.h"
#include "os/system_root.h"
#include "os/thread_annotations.h"
#include "remote/class_file.h"

#include <QDir>
#include <QFile>
#include <ctime>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <vector>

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
    // A file that does not exist yet fails to open and so gets written.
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

// Loads, changes and saves one class file. A missing file loads as empty, so this also creates it.
// An os::Error from the change or the save reaches the caller as the one registry message.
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

// Every class of the registry, read again only when the folder has changed. Each change replaces
// or removes a file, which changes the folder's modification time. A reading taken less than a
// second after the last change is not kept: a second change within the same tick of the file
// system's clock would leave the folder's time as it was.
class RegisteredClasses {
public:
    static std::shared_ptr<const std::vector<ClassEntry>> current() {
        // Created on the first call and shared by all threads from then on, hence the mutex.
        static RegisteredClasses registry;
        return registry.read();
    }

private:
    using Stamp = std::tuple<dev_t, ino_t, qint64, qint64>;

    std::shared_ptr<const std::vector<ClassEntry>> read() EXCLUDES(mutex_) {
        const QString folder = os::SystemRoot::classRegistryDir();
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
            return std::make_shared<const std::vector<ClassEntry>>();
        // Taken before the files are read: a change during the reading gives the folder a newer
        // time than this stamp, so the next call reads again. Device and inode also reveal a
        // folder replaced by another.
        const Stamp stamp{info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
        const os::MutexLocker lock(mutex_);
        // A null entries_ means that no reading was kept; an empty vector is a valid reading of a
        // folder without classes.
        if (folder == folder_ && stamp == stamp_ && entries_)
            return entries_;
        auto entries = std::make_shared<const std::vector<ClassEntry>>(load(folder));
        // Whole seconds are compared: after a change in second 100, readings are kept from second
        // 102 on.
        const bool settled = std::time(nullptr) > info.st_mtim.tv_sec + 1;
        folder_ = folder;
        stamp_ = stamp;
        entries_ = settled ? entries : nullptr;
        // Callers share this immutable vector and may go on reading it after another thread has
        // replaced entries_.
        return entries;
    }

    static std::vector<ClassEntry> load(const QString& folder) {
        std::vector<ClassEntry> entries;
        const QStringList names = QDir(folder).entryList(QDir::Files);
        for (const QString& name : names) {
            if (!name.endsWith(QStringLiteral(".ini")))
                continue;
            const ClassFile file = ClassFile::load(folder + QLatin1Char('/') + name);
            const QString clsid = file.value(QStringLiteral("CLSID"));
            // Without a CLSID the file is not listed, for example one that setValue created for a
            // class never registered.
            if (clsid.isEmpty())
                continue;
            entries.push_back({clsid, file.value(QStringLiteral("ProgID")),
                               file.value(QStringLiteral("LocalServer")),
                               file.value(QStringLiteral("FactorySocket")),
                               file.value(QStringLiteral("Sockets")) == QLatin1String("1"),
                               file.value(QStringLiteral("Web")) == QLatin1String("1")});
        }
        return entries;
    }

    os::Mutex mutex_;
    QString folder_ GUARDED_BY(mutex_);
    Stamp stamp_ GUARDED_BY(mutex_){};
    std::shared_ptr<const std::vector<ClassEntry>> entries_ GUARDED_BY(mutex_);
};

} // namespace

// Common form for comparing and for file names: {ab-12} and AB-12 both become AB-12. Braces are
// removed only as a pair.
QString bareClsid(QString clsid) {
    if (clsid.startsWith(QLatin1Char('{')) && clsid.endsWith(QLatin1Char('}')))
        clsid = clsid.mid(1, clsid.size() - 2);
    return clsid.toUpper();
}

QString classFilePath(const QString& clsid) {
    return os::SystemRoot::classRegistryDir() + QLatin1Char('/') + bareClsid(clsid) +
           QStringLiteral(".ini");
}

// Lower case makes the path independent of the ProgID's spelling: Shop.Orders gives
// shop.orders.sock.
QString defaultFactorySocket(const QString& progId) {
    return os::SystemRoot::factorySocketDir() + QLatin1Char('/') + progId.toLower() +
           QStringLiteral(".sock");
}

void registerClass(const TypeLibraryInfo& contract, const ClassRegistration& r) {
    const CoClassInfo& coclass = contract.coclass;
    // Sockets and Web are not set here, so registering again leaves them as they were.
    update(coclass.clsid, [&](ClassFile& file) {
        file.set(QStringLiteral("CLSID"), coclass.clsid);
        file.set(QStringLiteral("ProgID"), coclass.progId);
        file.set(QStringLiteral("Description"), coclass.help);
        file.set(QStringLiteral("LocalServer"),
                 r.localServer.isEmpty() ? os::programFilePath() : r.localServer);
        file.set(QStringLiteral("TypeLib"), contract.libid);
        file.set(QStringLiteral("Version"), coclass.version);
        file.set(QStringLiteral("ThreadingModel"), r.threadingModel);
        file.set(QStringLiteral("FactorySocket"), r.factorySocket.isEmpty()
                                                      ? defaultFactorySocket(coclass.progId)
                                                      : r.factorySocket);
    });
    // Runs once the file is saved, so the hook can add values to it; unregisterClass calls the
    // hook while the file is still there.
    if (r.hook)
        r.hook(true, coclass.clsid, coclass.progId);
}

void unregisterClass(const TypeLibraryInfo& contract, const ClassRegistration& r) {
    const CoClassInfo& coclass = contract.coclass;
    if (r.hook)
        r.hook(false, coclass.clsid, coclass.progId);
    const QString path = classFilePath(coclass.clsid);
    // Removing also fails for a file that is already gone; only one that still exists is an error.
    if (!QFile::remove(path) && QFileInfo::exists(path))
        throw os::Error(QStringLiteral("Error removing system registry entry"));
}

void setValue(const QString& clsid, const QString& name, const QString& value) {
    update(clsid, [&](ClassFile& file) { file.set(name, value); });
}

void deleteValue(const QString& clsid, const QString& name) {
    const QString path = classFilePath(clsid);
    ClassFile file = ClassFile::load(path);
    // Returning here also keeps a missing class from getting an empty file.
    if (!file.contains(name))
        return;
    file.remove(name);
    try {
        os::writeFileAtomically(path, file.toBytes());
    } catch (const os::Error&) {
        // Removing a value that cannot be reached reports nothing.
    }
}

// Reads the file on each call, past the list kept for find. An empty result can mean a missing
// class, a missing key or an empty value.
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
    const std::shared_ptr<const std::vector<ClassEntry>> entries = RegisteredClasses::current();
    // CLSIDs are compared in bare form, the ProgID as given; the first match wins. It is returned
    // as a copy, independent of the shared list.
    for (const ClassEntry& entry : *entries) {
        if (bareClsid(entry.clsid) == wanted ||
            entry.progId.compare(progIdOrClsid, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return std::nullopt;
}

} // namespace remote::ClassRegistry
