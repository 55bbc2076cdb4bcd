// The GPS module's codec row, client calls and option-81 settings.
#include "control/clients/gp_client.h"

#include "control/clients/eg_client.h"

namespace qp {

// Joins the GPS module's message table to its codec row and client calls, and adds the calls that
// the table cannot express. Setting option 81 passes one record to the store, the event generator
// and the module in turn.
template <>
void ModuleCodecAnchor<kGPModule>() {}
#define QP_GP_LIST(TABLE) TABLE(, QP_UNIT_LIST_POST, QP_UNIT_LIST_NOTICE, QP_UNIT_LIST_SETTING, QP_UNIT_LIST_REQUEST)
// The two flag queries are named by hand because they are declared outside the table.
static const UnitCodecRow<kGPModule, QP_DROP_FIRST(QP_GP_LIST(QP_GP_MESSAGES)), GPFlagQuery1Message,
                          GPFlagQuery2Message>
    gp_codec_row;

QP_UNIT_CLIENT_DEFINITIONS(GPClient, QP_GP_MESSAGES)

void GPClient::SetOption81(const GPOption81Setting& Setting) {
    CountedPtr<GPSetOption81Message> message = NewMessage<GPSetOption81Message>(Setting);
    // The store reads the message, so this must precede the move into Post.
    StoreSetting(kGPOption81Option, *message);
    // The event generator of this host, whatever host this client talks to.
    EGClient().SendGPSettings(Setting);
    (void)Post(std::move(message));
}

void GPClient::GetOption81(GPOption81Setting& Setting) {
    LoadSetting<std::tuple<WireGPOption81Setting>>(kGPOption81Option, std::tie(Setting),
                                                   std::make_tuple(GPOption81Setting{}));
}

void GPClient::Request10001(uint8_t& Flag) {
    (void)AskByMessage<GPFlagQuery1Message>(std::tie(Flag));
}

// The caller's value survives a missing reply because the reply's field is KeptOnFailure, unlike
// the plain WireBool of Request10001.
void GPClient::Request10002(uint8_t& Flag) {
    (void)AskByMessage<GPFlagQuery2Message>(std::tie(Flag));
}

}  // namespace qp
