// One INI file read and written value by value with the profile-function rules: no cache, every
// write replaces the whole file atomically. Any thread; writes to one file are serialised.
#pragma once

#include <QString>

namespace os {

class IniFile {
public:
    static constexpr int kMaxValueLength = 2047;

    explicit IniFile(QString path);

    // The value of key in section, both matched without regard to case: blanks around it removed,
    // one pair of matching quotes removed, cut to kMaxValueLength characters. Empty when the file,
    // the section or the key is missing. Never throws.
    QString read(const QString& section, const QString& key) const;

    // Replaces the key's value in place, or appends the key at the end of its section, or the
    // section at the end of the file; every other line stays as it was. Creates the file. The
    // file is its owner's alone (0600) whatever the umask, since settings hold passwords; a file
    // that others could read becomes so on its next write.
    // Throws os::Error "Unable to write to <path>" when the file cannot be written, and also for a
    // line break in the section, key or value, which would otherwise start a line of its own.
    void write(const QString& section, const QString& key, const QString& value) const;

    const QString& path() const { return path_; }

private:
    QString path_;
};

} // namespace os
