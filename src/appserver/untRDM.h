// THalvexServer, the remote data module that each client connection gets: its connection DBLink,
// the 54 dataset providers behind IAppServer, the statement runner and counter query of the seven
// remote methods, and the creation handler that reports to the console. Created, used and
// destroyed on its connection's thread.
#pragma once

#include "appserver/Halvex_Server_TLB.h"
#include "appserver/client_sql.h"
#include "appserver/dataset_provider.h"
#include "appserver/server_console.h"
#include "engine/command.h"
#include "engine/connection.h"
#include "engine/query.h"
#include "remote/server_object.h"
#include "state/config.h"

#include <deque>

namespace appserver {

class THalvexServer : public remote::ServerObject, public Halvex_Server_TLB::IHalvexServer {
public:
    // console: what the instance reports to, which outlives every instance; config: where
    // ConnStr is read at creation.
    THalvexServer(ServerConsole& console, Config config);
    ~THalvexServer() override;

    void create() override { RemoteDataModuleCreate(); }
    void invoke(const remote::Call& call, remote::Reply& reply) override;

    QString DOSQL(const QString& aSQL) override;
    QString GenSER(const QString& ParamName) override;
    QString GetServerStat(const QString& Str1) override;
    QString GetClientNewVer(const QString& Str2) override;
    QString GetServerMessage1(const QString& Str3) override;
    QString GetServerMessage2(const QString& Str4) override;
    QString GetClientLoginLog(const QString& StrClientComputer, const QString& StrClientIP,
                              const QString& StrClientAccount) override;

    // Loads sql into query and opens it; error is "" on success, else the error's message (the
    // query is then left closed), and a failure inside the client's open transaction undoes the
    // statement alone. Never throws.
    void OpenQuery(engine::Query& query, const QString& sql, QString& error);

private:
    // Draws the next value of the counter name through query: "-1" when it cannot be drawn.
    // Never throws, apart from a counter that holds no whole number.
    QString drawCounter(engine::Query& query, const QString& name);

    void RemoteDataModuleCreate();
    void invokeMethod(const remote::Call& call, remote::Reply& reply);

    // The provider of that name, whatever its case. Throws "Provider not exported: <name>".
    DatasetProvider& provider(const QString& name);
    void getRecords(const remote::Call& call, remote::Reply& reply);
    void applyUpdates(const remote::Call& call, remote::Reply& reply);
    void execute(const remote::Call& call, remote::Reply& reply);
    // Copies the [in, out] parameters back unchanged, from argument index first on.
    static void echoInOut(const remote::Call& call, remote::Reply& reply);

    ServerConsole& console_;
    Config config_;
    engine::Connection DBLink;
    // What the client statements of every path go through before they reach DBLink.
    ClientSql clientSql_;
    engine::Command qryDOSQL;
    engine::Query qryParam;
    std::deque<DatasetProvider> providers_;
};

} // namespace appserver
