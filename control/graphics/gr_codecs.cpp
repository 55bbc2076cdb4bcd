// The graphics module's row of the codec table: it has no messages (every
// graphics operation is a direct call), so its row is empty, and a message of
// module 10 neither leaves nor enters the host.
#include "control/runtime/messaging/codec_table.h"

namespace qp {

QP_DECLARE_CODEC_ROW(kGRModule);
QP_CODEC_ROW(kGRModule, OneWayCodecs<>, RequestCodecs<>);

}  // namespace qp
