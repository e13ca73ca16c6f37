/*
 * Scans a delta as far as its first record that is not an insertion; a delta without fields has no
 * field 0 to flag.
 */
#include "appserver/update_data.h"

namespace appserver {

void UpdateData(remote::Delta& delta) {
    if (delta.fields.isEmpty())
        return;
    for (const remote::DeltaRecord& record : delta.records) {
        if (record.status != remote::UpdateStatus::Inserted) {
            using namespace remote::ProviderFlag;
            delta.fields[0].flags = InUpdate | InWhere | InKey;
            return;
        }
    }
}

} // namespace appserver
