// One class file of the class registry: "Key=Value" lines under one [Class] section, read whole
// and written whole (atomically). One thread at a time per object.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace remote {

class ClassFile {
public:
    // The file's values; none when it is missing or unreadable.
    static ClassFile load(const QString& path);

    bool isEmpty() const { return entries_.isEmpty(); }
    // Keys are matched without regard to case.
    QString value(const QString& key) const;
    bool contains(const QString& key) const;
    // Replaces the key's value, leaving one entry of it. Throws os::Error for a line break.
    void set(const QString& key, const QString& value);
    void remove(const QString& key);

    QByteArray toBytes() const;

private:
    QList<QPair<QString, QString>> entries_;
};

} // namespace remote
