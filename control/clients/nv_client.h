// The navigation module of a unit (module 16): it reports the unit's position
// and its progress along the leg from a start to a destination to
// subscribers. The control subscribes to these reports; the module's other
// commands are carried for the unit, which gives them meaning.
#pragma once

#include <cstdint>

#include "control/clients/gp_client.h"
#include "control/clients/unit_catalogue.h"

namespace qp {

// The navigation data of a report: a GPS fix whose position error is followed
// by the navigation values, then by the fix's trailing flag and value. The
// fix's AltitudeValid is reported as AltitudeUsed. The units of the numbers
// are the unit's and pass through unchanged.
struct NVNavRecord {
    GPSFixRecord Fix;
    uint8_t NavCalculationOn = 0;
    double DistanceToGo = 0.0;
    double Bearing = 0.0;
    double ReverseBearing = 0.0;
    double Course = 0.0;
    double CrossTrackError = 0.0;
    double CourseDistance = 0.0;
    double VelocityMadeGood = 0.0;
    uint32_t EstimatedTimeEnroute = 0;
};

// The payload of id 5.
struct NVValuesRecord {
    double Value1 = 0.0;
    uint32_t Value2 = 0;
    uint32_t Value3 = 0;
    double Value4 = 0.0;
};

struct WireNVNavRecord : RecordKind<NVNavRecord, WireNVNavRecord> {
    static void Walk(auto& f, auto& v) {
        WireGPSFixRecord::WalkHead(f, v.Fix);
        f(FieldAs<WireBool>(v.NavCalculationOn));
        f(FieldAs<WireF64>(v.DistanceToGo));
        f(FieldAs<WireF64>(v.Bearing));
        f(FieldAs<WireF64>(v.ReverseBearing));
        f(FieldAs<WireF64>(v.Course));
        f(FieldAs<WireF64>(v.CrossTrackError));
        f(FieldAs<WireF64>(v.CourseDistance));
        f(FieldAs<WireF64>(v.VelocityMadeGood));
        f(FieldAs<WireU32>(v.EstimatedTimeEnroute));
        WireGPSFixRecord::WalkTrail(f, v.Fix);
    }
};
struct WireNVValuesRecord : RecordKind<NVValuesRecord, WireNVValuesRecord> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireF64>(v.Value1));
        f(FieldAs<WireU32>(v.Value2));
        f(FieldAs<WireU32>(v.Value3));
        f(FieldAs<WireF64>(v.Value4));
    }
};

}  // namespace qp

#define QP_NV_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                            \
    NOTICE(                                                                                                          \
        m, 0, NVNavUpdateMessage,                                                                                    \
        ((WireU16, RequestID), (WireNVNavRecord, Navigation), (WireRPosition, Start), (WireRPosition, Destination))) \
    NOTICE(m, 1, NVMessage1, ((WireU16, Value1), (WireU32, Value2), (WireU32, Value3), (WireDateTime, Time)))        \
    POST(m, 2, NVMessage2, SendMessage2, ((WireRPosition, First), (WireRPosition, Second), (WireBool, Flag)))        \
    POST(m, 3, NVMessage3, SendMessage3, ())                                                                         \
    POST(m, 4, NVMessage4, SendMessage4, ((WireBool, Flag)))                                                         \
    POST(m, 5, NVMessage5, SendMessage5, ((WireNVValuesRecord, Values)))                                             \
    POST(m, 6, NVMessage6, SendMessage6, ())                                                                         \
    POST(m, 7, NVRequestNavUpdateMessage, RequestNavUpdate, QP_UPDATE_SUBSCRIPTION)                                  \
    POST(m, 8, NVCancelNavUpdateMessage, CancelNavUpdate, QP_UPDATE_SUBSCRIPTION)                                    \
    POST(m, 9, NVMessage9, SendMessage9, ())

namespace qp {

QP_UNIT_MESSAGES(kNVModule, QP_NV_MESSAGES)

class NVClient : public UnitClient {
public:
    explicit NVClient(const MessageAddress& host = {}) : UnitClient(kNVModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_NV_MESSAGES)
};

}  // namespace qp
