// The PostgreSQL that the references divide by: a server of the benchmark's own with PostgreSQL's
// default settings (every commit flushed) and an empty database "bench".
#pragma once

#include "local_postgres.h"

#include <cstdio>
#include <memory>

namespace bench {

inline const QString kPostgresDatabase = QStringLiteral("bench");

// The newest installed PostgreSQL, started; null (said on standard output) when there is none.
inline std::unique_ptr<test_support::LocalPostgres>
startPostgresIfInstalled(const test_support::LocalPostgres::Options& options = {}) {
    if (test_support::LocalPostgres::installedBinaries().isEmpty()) {
        std::printf("  PostgreSQL is not installed: its references are left out\n");
        return nullptr;
    }
    auto started = std::make_unique<test_support::LocalPostgres>(options);
    started->runClient(QStringLiteral("createdb"), {}, kPostgresDatabase);
    return started;
}

} // namespace bench
