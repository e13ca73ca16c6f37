// The apply filter shared by every provider (UpdateData): it makes the dataset's first column the
// key of the UPDATE and DELETE statements of a delta. Any thread.
#pragma once

#include "remote/data_packet.h"

namespace appserver {

// As soon as one record of the delta is not an insertion, the flags of field 0 become exactly
// pfInUpdate, pfInWhere, pfInKey. A delta of insertions only keeps the flags it came with.
void UpdateData(remote::Delta& delta);

} // namespace appserver
