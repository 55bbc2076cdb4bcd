// The data search module's row of the codec table: every one of its 105
// messages can cross a link, also those this host never sends or receives.
#include "control/search/dr_catalogue.h"

namespace qp {

#define QP_DR_LIST_ONE_WAY(id, name, ...) , DR##name##Message
#define QP_DR_LIST_REPLY(id, name) , DR##name##Message
#define QP_DR_LIST_REQUEST(id, name, ...) , DR##name##Request

QP_CODEC_ROW(kDRModule, OneWayCodecs<QP_DROP_FIRST(QP_DR_ONE_WAY(QP_DR_LIST_ONE_WAY, QP_DR_LIST_REPLY))>,
             RequestCodecs<QP_DROP_FIRST(QP_DR_REQUESTS(QP_DR_LIST_REQUEST))>);

}  // namespace qp
