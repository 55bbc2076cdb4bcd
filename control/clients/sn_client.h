// The sonar module of a unit (module 20): depth, temperature, speed and
// range-cell notices and their subscriptions, current readings, test mode and
// ping configuration, the sonar settings kept in this host's data store, and
// the unit's resources. The control holds no sonar server; the messages reach
// a connected sonar unit or are lost. Ids without a caller here keep a call or
// class named after their id; the unit gives them their meaning.
#pragma once

#include "control/clients/eg_client.h"
#include "control/clients/sn_records.h"
#include "control/clients/unit_catalogue.h"

// The outer parentheses keep the two fields together as one macro argument, however far a row is
// passed on. Row 23 uses the list as its whole payload. Row 24 repeats the same value-and-flag
// pair three times but spells it out, because its fields need distinct names.
#define QP_SN_ONE_FLOAT_FLAG ((WireF32, Value), (WireBool, Flag))
// Unlike the list above, this one has no outer parentheses, because it is spliced into longer
// lists: row 2 puts it after RequestID, and the reply with id 30 wraps it in parentheses of its
// own. Parentheses here would turn the three pairs into a single nested entry in row 2. The pairs
// take 3 * (4 + 1) = 15 bytes, so the temperature notice carries 17 with its RequestID. A change
// here alters the notice and the reply together.
#define QP_SN_THREE_TEMPERATURES                                                             \
    (WireF32, WaterTemperature), (WireBool, WaterTemperatureValid), (WireF32, Temperature2), \
        (WireBool, Temperature2Valid), (WireF32, Temperature3), (WireBool, Temperature3Valid)

// Each row starts with m and its id. A POST adds a message type, a call name and fields; a NOTICE
// has no call name. A SETTING also gives the option number and one default per field: option 8 has
// three fields and the defaults (0, -1, 1). Message id and option number differ, as in row 35,
// which holds option 12. A REQUEST has its own id from 10000 up and names its reply's id, so 10003
// is answered by 29. Replies share the low range with the other rows, so a new row needs an id
// that neither a message nor a reply uses.
#define QP_SN_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                             \
    NOTICE(m, 0, SNNotice0Message, ((WireU16, RequestID)))                                                            \
    NOTICE(m, 1, SNDepthNoticeMessage,                                                                                \
           ((WireU16, RequestID), (WireF32, Depth), (WireBool, DepthValid), (WireF32, Value4), (WireBool, Flag5),     \
            (WireBool, Flag6)))                                                                                       \
    NOTICE(m, 2, SNTemperatureNoticeMessage, ((WireU16, RequestID), QP_SN_THREE_TEMPERATURES))                        \
    NOTICE(m, 3, SNSpeedNoticeMessage, ((WireU16, RequestID), (WireF32, WaterSpeed), (WireBool, WaterSpeedValid)))    \
    NOTICE(m, 4, SNMessage4Message, ())                                                                               \
    REQUEST(m, 10000, SNCreateResourceRequest, CreateResource,                                                        \
            ((WireSNU16Pair, Size), (WireU16, Value1), (WireU16, Value2), (WireBool, Flag1), (WireBool, Flag2),       \
             (WireAddress, Owner)),                                                                                   \
            5, SNCreateResourceReply, ((SNKeptHandle, Resource)))                                                     \
    REQUEST(m, 10001, SNResourceCommandRequest, ResourceCommand, ((WireSNHandle, Resource), (WireU16, Command)), 6,   \
            SNResourceCommandReply, ())                                                                               \
    REQUEST(m, 10002, SNResourceTransferRequest, ResourceTransfer,                                                    \
            ((WireSNHandle, Source), (WireSNU16Pair, Pair1), (WireSNU16Pair, Pair2), (WireU16, Value),                \
             (WireSNHandle, Target), (WireSNU16Pair, Pair3)),                                                         \
            7, SNResourceTransferReply, ())                                                                           \
    SETTING(m, 8, SNSetOption5Message, Option5, 5, ((WireSNOption5Record, Record)), (SNOption5Record{}))              \
    SETTING(m, 9, SNSetOption6Message, Option6, 6, ((WireSNOption6Record, Record)), (SNOption6Record{}))              \
    NOTICE(m, 10, SNSetOption71Message, ((WireSNOption6Record, Record)))                                              \
    NOTICE(m, 11, SNSetOption7Message, ((WireSNOption7Record, Record)))                                               \
    SETTING(m, 12, SNSetOption8Message, Option8, 8, ((WireBool, Flag1), (WireSNI32, Value), (WireBool, Flag2)),       \
            (0, -1, 1))                                                                                               \
    POST(m, 13, SNRequestResourceUpdateMessage, RequestResourceUpdate,                                                \
         ((WireU16, RequestID), (WireSNHandle, Resource), (WireAddress, Subscriber)))                                 \
    POST(m, 14, SNCancelResourceUpdateMessage, CancelResourceUpdate, QP_UPDATE_SUBSCRIPTION)                          \
    POST(m, 15, SNRequestDepthUpdateMessage, RequestDepthUpdate, QP_UPDATE_SUBSCRIPTION)                              \
    POST(m, 16, SNCancelDepthUpdateMessage, CancelDepthUpdate, QP_UPDATE_SUBSCRIPTION)                                \
    POST(m, 17, SNRequestTemperatureUpdateMessage, RequestTemperatureUpdate, QP_UPDATE_SUBSCRIPTION)                  \
    POST(m, 18, SNCancelTemperatureUpdateMessage, CancelTemperatureUpdate, QP_UPDATE_SUBSCRIPTION)                    \
    POST(m, 19, SNRequestSpeedUpdateMessage, RequestSpeedUpdate, QP_UPDATE_SUBSCRIPTION)                              \
    POST(m, 20, SNCancelSpeedUpdateMessage, CancelSpeedUpdate, QP_UPDATE_SUBSCRIPTION)                                \
    POST(m, 21, SNSendEGOption9Message, SendEGOption9, ((WireEGOption9Settings, Record)))                               \
    NOTICE(m, 22, SNMessage22Message, ())                                                                             \
    NOTICE(m, 23, SNMessage23Message, QP_SN_ONE_FLOAT_FLAG)                                                           \
    NOTICE(m, 24, SNMessage24Message,                                                                                 \
           ((WireF32, Value1), (WireBool, Flag1), (WireF32, Value2), (WireBool, Flag2), (WireF32, Value3),            \
            (WireBool, Flag3)))                                                                                       \
    NOTICE(m, 25, SNMessage25Message, ((WireF32, Value), (WireBool, Flag1), (WireBool, Flag2)))                       \
    POST(m, 26, SNRequestRangeCellUpdateMessage, RequestRangeCellUpdate,                                              \
         ((WireU16, RequestID), (WireU16, MaxRangeCellsPerUpdate), (WireAddress, Subscriber)))                        \
    POST(m, 27, SNCancelRangeCellUpdateMessage, CancelRangeCellUpdate, QP_UPDATE_SUBSCRIPTION)                        \
    NOTICE(m, 28, SNRangeCellNoticeMessage, ((WireU16, RequestID), (WireSNRangeCells, Cells)))                        \
    REQUEST(m, 10003, SNGetCurrentDepthRequest, GetCurrentDepth, (), 29, SNGetCurrentDepthReply,                      \
            ((WireF32, Depth), (WireBool, DepthValid)))                                                               \
    REQUEST(m, 10004, SNGetCurrentTemperaturesRequest, GetCurrentTemperatures, (), 30, SNGetCurrentTemperaturesReply, \
            (QP_SN_THREE_TEMPERATURES))                                                                               \
    REQUEST(m, 10005, SNGetCurrentSpeedRequest, GetCurrentSpeed, (), 31, SNGetCurrentSpeedReply,                      \
            ((WireF32, WaterSpeed), (WireBool, WaterSpeedValid)))                                                     \
    REQUEST(m, 10006, SNGetMaximumEchoAmplitudeRequest, GetMaximumEchoAmplitude, (), 32,                              \
            SNGetMaximumEchoAmplitudeReply, ((WireU8, MaximumEchoAmplitude)))                                         \
    POST(m, 33, SNSetSonarTestModeMessage, SetSonarTestMode, ((WireBool, Enable)))                                    \
    POST(m, 34, SNConfigureSonarPingMessage, ConfigureSonarPing,                                                      \
         ((WireBool, Enable), (WireBool, Use50KHz), (WireU16, PingWidth), (WireU16, PingPeriod),                      \
          (WireU16, PingVoltage), (WireU16, Value6), (WireU16, Value7), (WireU16, Value8), (WireU16, Value9)))        \
    SETTING(m, 35, SNSetSonarColorModeMessage, SonarColorMode, 12, ((WireU32, Mode)), (3))                            \
    SETTING(m, 36, SNSetOption16Message, Option16, 16, ((WireSNOption16Record, Record)), (SNOption16Record{}))        \
    SETTING(m, 37, SNSetOption70Message, Option70, 70, ((WireU32, Value)), (3))                                       \
    POST(m, 38, SNPost38Message, Post38, ((WireBool, Flag)))                                                          \
    SETTING(m, 39, SNSetOption72Message, Option72, 72, ((WireU32, Value)), (2))                                       \
    REQUEST(m, 10007, SNRequest10007Request, Request10007, (), 40, SNRequest10007Reply,                               \
            ((KeptOnFailure<WireU32>, Value)))                                                                        \
    SETTING(m, 41, SNSetUserSonarColorModeTableMessage, UserSonarColorModeTable, 73, ((WireSNColorTable, Table)),     \
            (SNColorTable{}))                                                                                         \
    SETTING(m, 42, SNSetColorModeTablesMessage, ColorModeTables, 74, ((WireSNColorModeTables, Tables)),               \
            (SNColorModeTables{}))                                                                                    \
    REQUEST(m, 10008, SNRequest10008Request, Request10008, (), 43, SNRequest10008Reply,                               \
            ((KeptOnFailure<WireBool>, Flag1), (KeptOnFailure<WireBool>, Flag2), (KeptOnFailure<WireU16>, Value1),    \
             (KeptOnFailure<WireU16>, Value2), (KeptOnFailure<WireU16>, Value3), (KeptOnFailure<WireU16>, Value4),    \
             (KeptOnFailure<WireU16>, Value5)))                                                                       \
    POST(m, 44, SNSendEGLogSettingsMessage, SendEGLogSettings, ((WireEGLogSettings, Settings)))                       \
    REQUEST(m, 10009, SNRequest10009Request, Request10009, ((WireBool, Flag), (WireU16, Value)), 45,                  \
            SNRequest10009Reply, ((KeptOnFailure<WireBool>, Result)))                                                 \
    POST(m, 46, SNRequestUpdate46Message, RequestUpdate46, QP_UPDATE_SUBSCRIPTION)                                    \
    POST(m, 47, SNCancelUpdate47Message, CancelUpdate47, QP_UPDATE_SUBSCRIPTION)                                      \
    NOTICE(m, 48, SNNotice48Message, ((WireU16, RequestID), (WireSNWordQuad, Words)))                                 \
    REQUEST(m, 10010, SNRequest10010Request, Request10010, ((WireSNI32, Value)), 49, SNRequest10010Reply, ())         \
    REQUEST(m, 10011, SNRequest10011Request, Request10011, (), 50, SNRequest10011Reply,                               \
            ((KeptOnFailure<WireBool>, Flag)))                                                                        \
    POST(m, 51, SNPost51Message, Post51, ())

namespace qp {

// A resource of the unit, 16 bytes; the caller's handle keeps what it held
// when a request fails.
using WireSNHandle = StreamKind<ResourceHandle, &WriteResourceHandle, &ReadResourceHandle>;
using SNKeptHandle = KeptOnFailure<WireSNHandle>;

// Options 7 and 71 travel in rows 11 and 10, which are NOTICE rows and so carry no option number.
// The number is named here for the handwritten load in sn_client.cpp, while the SETTING rows state
// theirs in place. It is the number under which the record is looked up, so changing it makes
// GetOption7 look at a different stored option.
inline constexpr uint32_t kSNOption7Option = 7;
// Option 71 has the same record type as option 6 but is an option of its own: GetOption71 loads an
// SNOption6Record under 71, while row 9 names 6. A field added to SNOption6Record therefore
// changes messages 9 and 10 and what is read for option 71 as well.
inline constexpr uint32_t kSNOption71Option = 71;

// The table is only text until it is expanded, which is why its rows can name WireSNHandle and
// SNKeptHandle before they exist. They must be declared by this line, where the message types are
// made, and so must any new alias that a row uses. The expansion must also stay above the class,
// whose calls are built from the same rows.
QP_UNIT_MESSAGES(kSNModule, QP_SN_MESSAGES)

class SNClient : public UnitClient {
public:
    // The module is fixed to kSNModule, the one the message types above and the codec row in
    // sn_client.cpp are made for; the three must agree. The caller chooses the host only, and
    // explicit keeps an address from turning into a client unnoticed.
    explicit SNClient(const MessageAddress& host = {}) : UnitClient(kSNModule, host) {}
    // The declarations come from the same table as their definitions in sn_client.cpp, so a
    // changed row changes both. Reply fields marked KeptOnFailure, such as Value of request 10007,
    // leave the caller's variable as it was when the request fails. Depth and DepthValid of
    // request 10003 have no such mark, so a caller must not count on its old values surviving.
    // Most update requests use the common subscription fields; those for resources and range cells
    // spell theirs out, because they add a handle or a cell limit between RequestID and
    // Subscriber.
    QP_UNIT_CLIENT_CALLS(QP_SN_MESSAGES)

    // Options 7 and 71 are read here only; nothing in the control sends them.
    void GetOption7(SNOption7Record& Record);
    // The parameter type is that of option 6 on purpose of layout only: the record comes from
    // option 71, not from what row 9 sets. Both handwritten getters pass a default-built record to
    // LoadSetting for use when nothing usable is stored, so a caller cannot tell from Record alone
    // whether a value was stored or is a default.
    void GetOption71(SNOption6Record& Record);
};

}  // namespace qp
