// An OLE DB connection string: items "name=value" joined by ";", names matched without regard to
// case, values optionally quoted. Any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

namespace engine {

class ConnectionString {
public:
    using Item = std::pair<QString, QString>;

    ConnectionString() = default;
    // Reads the items of text; blanks around names and values are dropped, a value in single or
    // double quotes keeps its content (a doubled quote inside stands for one).
    static ConnectionString parse(const QString& text);

    bool contains(const QString& name) const;
    QString value(const QString& name) const;
    // Replaces the first item of that name in place, or appends one.
    void set(const QString& name, const QString& value);
    void remove(const QString& name);

    // The items every engine reads, each under the first of its names that the string holds
    // (empty when it holds none): Data Source (Server, Address, Network Address), User ID (UID),
    // the password (passwordNames()), Initial Catalog (Database).
    QString dataSource() const;
    QString login() const;
    QString password() const;
    QString catalog() const;

    // The names of the items that the engine takes as the password, in the order it looks for
    // them.
    static const QStringList& passwordNames();
    // Whether the string has an item of one of those names with a value.
    bool hasPassword() const;
    // Replaces the value of every item of one of those names, wherever it stands and however it
    // is spelt.
    void replacePasswords(const std::function<QString(const QString& value)>& replace);

    const QList<Item>& items() const { return items_; }
    // The items in their order, joined by ";"; a value is quoted only when it must be.
    QString toString() const;

private:
    qsizetype indexOf(const QString& name) const;
    QString firstOf(const QStringList& names) const;

    QList<Item> items_;
};

} // namespace engine
