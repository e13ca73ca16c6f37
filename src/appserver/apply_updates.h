// AS_ApplyUpdates' resolver: writes a delta to the table its fields come from, in one
// transaction, with INSERT, UPDATE and DELETE statements of its own making (identifiers quoted,
// every value bound in the form its field's type is kept in: field_values.h), and reports each
// record that fails, with the row as it is now in the form clients read it. Used by the
// instance's thread.
#pragma once

#include "remote/data_packet.h"

#include <QVariant>

namespace engine {
class Connection;
}

namespace appserver {

// One record that could not be applied.
struct ApplyFailure {
    int record = 0; // its index in the delta
    QString message;
    // The engine's error code (engine::ErrorCode), or -1 for a failure found by the resolver.
    int code = -1;
    // The row as the table holds it now, by the record's key; empty when it no longer exists.
    QVariantList currentValues;
};

struct ApplyResult {
    QList<ApplyFailure> failures;
    bool rolledBack = false;
};

// maxErrors: 0 stops at the first failure and writes nothing; -1 applies every record that can
// be applied; N rolls everything back once more than N records have failed.
// Throws os::Error when the delta cannot be resolved to one table, or the transaction fails.
ApplyResult applyDelta(engine::Connection& connection, const remote::Delta& delta, int maxErrors,
                       int commandTimeout);

// The failures as AS_ApplyUpdates answers them: a list of maps, or null when there are none.
QVariant failuresToVariant(const QList<ApplyFailure>& failures);

} // namespace appserver
