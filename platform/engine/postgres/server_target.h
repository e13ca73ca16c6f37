// What a connection string for PostgreSQL asks for: the server, the login and the database.
// Any thread.
//
//   Provider=PostgreSQL;Data Source=host[,port];Initial Catalog=database;User ID=login;Password=...
//
// The port defaults to 5432; a host that begins with "/" is the folder of the server's socket.
// The catalog "master" (any case), or none, is the server's maintenance database "postgres".
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

namespace engine::postgres {

inline const QString kProviderName = QStringLiteral("PostgreSQL");
inline const QString kMaintenanceDatabase = QStringLiteral("postgres");

struct ServerTarget {
    QString dataSource; // as written in the string
    QString host;
    int port = 5432;
    QString login;
    QString password;
    QString database; // the catalog, with "master" read as kMaintenanceDatabase
    QString role;     // the role the session takes at its start; none when empty
};

// Whether a connection string's Provider item names PostgreSQL (any case).
bool isPostgresProvider(const QString& provider);

// Reads the items of a connection string whose provider is PostgreSQL. Throws EngineError
// (InstanceUnknown) when the data source names no server.
ServerTarget serverTarget(const QString& connectionString);

// The target with another database, for the administration's own connections.
ServerTarget withDatabase(ServerTarget target, const QString& database);

// libpq's connection keywords and values for the target, within connectTimeoutSeconds (0: no
// limit). The password is passed as a value, never written into a string that is logged.
struct ConnectParameters {
    QList<QByteArray> keywords;
    QList<QByteArray> values;

    // The keywords or the values as libpq takes them: ending with a null, valid while this lives.
    std::vector<const char*> keywordArray() const { return nullEnded(keywords); }
    std::vector<const char*> valueArray() const { return nullEnded(values); }

private:
    static std::vector<const char*> nullEnded(const QList<QByteArray>& texts) {
        std::vector<const char*> array;
        for (const QByteArray& text : texts)
            array.push_back(text.constData());
        array.push_back(nullptr);
        return array;
    }
};
ConnectParameters connectParameters(const ServerTarget& target, int connectTimeoutSeconds);

} // namespace engine::postgres
