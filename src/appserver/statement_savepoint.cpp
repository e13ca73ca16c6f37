#include "appserver/statement_savepoint.h"

#include "engine/engine_error.h"

#include <utility>

namespace appserver {
namespace {

const QString kName = QStringLiteral("vevuvevod_statement");

// PostgreSQL's class 40, transaction rollback.
bool endsTransaction(const os::Error& failure) {
    const auto* e = dynamic_cast<const engine::EngineError*>(&failure);
    return e && e->sqlState().startsWith("40");
}

} // namespace

StatementSavepoint::StatementSavepoint(engine::Connection& connection, bool active)
    : connection_(connection) {
    if (active && connection_.inTransaction()) {
        connection_.execute(u"SAVEPOINT "_qs + kName);
        set_ = true;
    }
}

void StatementSavepoint::release() {
    if (set_)
        connection_.execute(u"RELEASE SAVEPOINT "_qs + kName);
    set_ = false;
}

bool StatementSavepoint::undo(const os::Error& failure) {
    if (!std::exchange(set_, false))
        return false;
    if (!endsTransaction(failure) && connection_.inTransaction()) {
        try {
            connection_.execute(u"ROLLBACK TO SAVEPOINT "_qs + kName + u"; RELEASE SAVEPOINT "_qs +
                                kName);
            return false;
        } catch (const os::Error&) {
            // The transaction cannot go on: it ends as a whole below.
        }
    }
    if (connection_.inTransaction())
        connection_.rollback();
    return true;
}

} // namespace appserver
