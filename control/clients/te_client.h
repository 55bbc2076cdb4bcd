// The test and product-information module of a unit (module 22): self tests,
// supply voltage and thermistor readings, product information and serial
// number, power-off and reset. The values are the unit's own; the control
// passes them through unchanged. Ids 8, 9, 10004 and 10005 have no message, so
// they never cross a link.
#pragma once

#include "control/clients/unit_catalogue.h"

#define QP_TE_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                       \
    REQUEST(m, 10000, TERAMTestRequest, RAMTest, (), 0, TERAMTestReply,                                         \
            ((KeptOnFailure<WireBool>, AddressLinesFailed), (KeptOnFailure<WireBool>, DataLinesFailed),         \
             (KeptOnFailure<WireU16>, FailedDeviceIndex)))                                                      \
    POST(m, 1, TEDisplayTestMessage, DisplayTest, ((WireU32, DisplayPattern)))                                  \
    POST(m, 2, TEAudioTestMessage, AudioTest, ((WireBool, On)))                                                 \
    REQUEST(m, 10001, TEGPSTestRequest, GPSTest, (), 3, TEGPSTestReply, ())                                     \
    REQUEST(m, 10002, TEGetProductInfoRequest, GetProductInfo, (), 4, TEProductInfoReply,                       \
            ((WireText, ProductName), (TEUnknownId, ProductID), (TEUnknownId, ProjectID),                       \
             (WireComponentVersion, Version), (WireText, Timestamp)))                                           \
    REQUEST(m, 10003, TEWaitForIdleRequest, WaitForIdle, (), 5, TEWaitForIdleReply, ())                         \
    POST(m, 6, TEPowerOffMessage, PowerOff, ())                                                                 \
    POST(m, 7, TEResetMessage, Reset, ())                                                                       \
    REQUEST(m, 10006, TEGetSerialNumberRequest, GetSerialNumber, (), 10, TESerialNumberReply,                   \
            ((WireText, SerialNumberText)))                                                                     \
    REQUEST(m, 10007, TEGetPowerSupplyVoltageRequest, GetPowerSupplyVoltage, (), 11, TEPowerSupplyVoltageReply, \
            ((WireF32, Voltage)))                                                                               \
    REQUEST(m, 10008, TESelfTestRequest, SelfTest, (), 12, TESelfTestReply, ())                                 \
    REQUEST(m, 10009, TEGetThermistorTemperatureRequest, GetThermistorTemperature, (), 13,                      \
            TEThermistorTemperatureReply, ((WireF32, Temperature)))                                             \
    REQUEST(m, 10010, TEGetTestValueRequest, GetTestValue, (), 14, TETestValueReply, ((WireU32, Value)))

namespace qp {

// A product or project id the unit did not give.
using TEUnknownId = FailsAs<WireU32, 0xFFFFFFFFu>;

QP_UNIT_MESSAGES(kTEModule, QP_TE_MESSAGES)

class TEClient : public UnitClient {
public:
    explicit TEClient(const MessageAddress& host = {}) : UnitClient(kTEModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_TE_MESSAGES)
};

}  // namespace qp
