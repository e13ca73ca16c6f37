// The administration statements that the engine carries out itself (CREATE DATABASE, DROP
// DATABASE, BACKUP DATABASE, RESTORE DATABASE), read from a statement text. Any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace engine {

// One file clause of CREATE DATABASE: ON (...) for the data file, LOG ON (...) for the log file.
struct DatabaseFileClause {
    QString logicalName;
    QString fileName;  // as written: a Windows or local path
    QStringList sizes; // "SIZE = 1", "FILEGROWTH = 10%"... as written, recorded only
};

struct CreateDatabase {
    QString name;
    std::optional<DatabaseFileClause> data;
    std::optional<DatabaseFileClause> log;
    QString collation; // empty: the engine's default
};

struct DropDatabase {
    QStringList names;
};

struct BackupDatabase {
    QString name;
    QString disk;
    bool init = false; // replace a file that exists
};

struct RestoreDatabase {
    QString name;
    QString disk;
};

using AdminStatement = std::variant<CreateDatabase, DropDatabase, BackupDatabase, RestoreDatabase>;

// The words that an administration statement in text begins with, in upper case: "CREATE
// DATABASE", "DROP DATABASE", "BACKUP" or "RESTORE"; nullopt when text begins with none (it is
// then client SQL).
std::optional<QString> administrationVerb(const QString& text);

// The administration statement that text holds; nullopt when it holds none (it is then client
// SQL). Throws EngineError (StatementInvalid) when the text begins like one but is malformed or
// asks for what the engine does not offer.
std::optional<AdminStatement> parseAdminStatement(const QString& text);

// Checks a name for a new database: at most 128 characters, none of them a control character.
// Throws EngineError (StatementInvalid).
void checkDatabaseName(const QString& name);

} // namespace engine
