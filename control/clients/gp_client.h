// The GPS receiver module of a unit (module 9): it takes a starting position
// and time, keeps the local time and a pinning setting, searches for
// satellites on request and reports time, position fixes, satellites and the
// DGPS status to subscribers. The control serves no GPS module: its messages
// reach a connected unit's or are lost. Ids that nothing here sends or reads
// keep a call or class of their id's number; the unit gives them meaning.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "control/clients/serial_records.h"
#include "control/clients/unit_catalogue.h"

namespace qp {

// A position fix as the unit reports it. The units of the numbers are the
// unit's and pass through unchanged; LeadFlag, TrailFlag and TrailValue are
// carried for the unit and read by nobody here.
struct GPSFixRecord {
    uint8_t LeadFlag = 0;
    uint8_t PositionValid = 0;
    uint8_t AltitudeValid = 0;
    uint8_t DGPSUsed = 0;
    uint8_t SimulatorOn = 0;
    uint8_t TrailFlag = 0;
    RPosition Position;
    double Altitude = 0.0;
    double Speed = 0.0;
    double Track = 0.0;
    double PositionError = 0.0;
    uint32_t TrailValue = 0;
};

// One receiver channel.
struct GPChannel {
    uint8_t ChannelValid = 0;
    uint8_t ChannelUsed = 0;
    uint8_t DGPSCorrections = 0;
    uint16_t PRN = 0;
    uint16_t SNR = 0;
    friend bool operator==(const GPChannel&, const GPChannel&) = default;
};

struct GPVisibleSatellite {
    uint16_t PRN = 0;
    double Azimuth = 0.0;
    double Elevation = 0.0;
};

// A satellites notice always carries this many channels and this many
// visible-satellite entries, whatever number of satellites it reports.
inline constexpr size_t kGPChannelCount = 12;
inline constexpr size_t kGPVisibleSatelliteEntries = 12;
using GPChannels = std::array<GPChannel, kGPChannelCount>;
using GPVisibleSatellites = std::array<GPVisibleSatellite, kGPVisibleSatelliteEntries>;

// Option 23: values for the unit's receiver, 42 bytes: five f64, two flags.
inline constexpr double kGPOption23FourthValue = std::bit_cast<double>(uint64_t{0x4055B971FDE8AD73});
struct GPOption23Setting {
    std::array<double, 5> Values{0.0, 0.0, 0.0, kGPOption23FourthValue, 0.0};
    std::array<uint8_t, 2> Flags{0, 1};
    friend bool operator==(const GPOption23Setting&, const GPOption23Setting&) = default;
};

inline constexpr uint32_t kGPPinningOption = 21;
inline constexpr uint32_t kGPOption23Option = 23;
inline constexpr uint32_t kGPOption80Option = 80;
inline constexpr uint32_t kGPOption81Option = 81;

// The wire forms. On the wire the trailing flag of a fix follows its position
// error; a fix cut short leaves what it could not read as it was, but its last
// value reads as 0.
// The navigation module's reports carry a fix too, with their own values
// between its head and its trail.
struct WireGPSFixRecord : FieldKind<GPSFixRecord> {
    static void WalkHead(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.LeadFlag));
        f(FieldAs<WireBool>(v.PositionValid));
        f(FieldAs<WireBool>(v.AltitudeValid));
        f(FieldAs<WireBool>(v.DGPSUsed));
        f(FieldAs<WireBool>(v.SimulatorOn));
        f(FieldAs<WireRPosition>(v.Position));
        f(FieldAs<WireF64>(v.Altitude));
        f(FieldAs<WireF64>(v.Speed));
        f(FieldAs<WireF64>(v.Track));
        f(FieldAs<WireF64>(v.PositionError));
    }
    static void WalkTrail(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.TrailFlag));
        f(FieldAs<WireU32>(v.TrailValue));
    }
    static void Walk(auto& f, auto& v) {
        WalkHead(f, v);
        WalkTrail(f, v);
    }
    static void Write(BinaryStream& s, const GPSFixRecord& v) {
        FieldWriter writer(s);
        Walk(writer, v);
    }
    static void Read(BinaryStream& s, GPSFixRecord& v) {
        FieldReader reader(s);
        Walk(reader, v);
        if (s.Failed()) {
            v.TrailValue = 0;
        }
    }
};
struct WireGPChannel : RecordKind<GPChannel, WireGPChannel> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.ChannelValid));
        f(FieldAs<WireBool>(v.ChannelUsed));
        f(FieldAs<WireBool>(v.DGPSCorrections));
        f(FieldAs<WireU16>(v.PRN));
        f(FieldAs<WireU16>(v.SNR));
    }
};
struct WireGPVisibleSatellite : RecordKind<GPVisibleSatellite, WireGPVisibleSatellite> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU16>(v.PRN));
        f(FieldAs<WireF64>(v.Azimuth));
        f(FieldAs<WireF64>(v.Elevation));
    }
};
using WireGPChannels = WireFixedArray<WireGPChannel, kGPChannelCount>;
using WireGPVisibleSatellites = WireFixedArray<WireGPVisibleSatellite, kGPVisibleSatelliteEntries>;
struct WireGPOption23Setting : RecordKind<GPOption23Setting, WireGPOption23Setting> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireFixedArray<WireF64, 5>>(v.Values));
        f(FieldAs<WireFixedArray<WireBool, 2>>(v.Flags));
    }
};

}  // namespace qp

// Option 81 is set and read by hand: its set reaches the event generator too.
// Requests 10001 and 10002 have replies without status, declared below.
#define QP_GP_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                              \
    POST(m, 0, GPWordListMessage, Post0, ((WireWordList, List)))                                                       \
    NOTICE(m, 1, GPTimeUpdateMessage, ((WireU16, RequestID), (WireDateTime, UTCTime), (WireDateTime, LocalTime)))      \
    NOTICE(m, 2, GPGPSUpdateMessage, ((WireU16, RequestID), (WireGPSFixRecord, Fix)))                                  \
    NOTICE(m, 3, GPSatUpdateMessage,                                                                                   \
           ((WireU16, RequestID), (WireGPChannels, Channels), (WireF32, GDOP), (WireF32, PDOP), (WireF32, HDOP),       \
            (WireF32, VDOP), (WireF32, TDOP), (WireU16, NumVisibleSatellites), (WireGPVisibleSatellites, Satellites))) \
    NOTICE(                                                                                                            \
        m, 4, GPDGPSStatusUpdateMessage,                                                                               \
        ((WireU16, RequestID), (WireU32, Status), (WireBool, InformationValid), (WireU16, AgeOfLastCorrections),       \
         (WireU16, StationID), (WireU16, SignalStrength), (WireU16, SNR), (WireU16, BitRate), (WireF32, Frequency)))   \
    POST(m, 5, GPInitializeMessage, Initialize,                                                                        \
         ((WireRPosition, Position), (WireF64, Altitude), (WireBool, TimeValid), (WireDateTime, UTCTime)))             \
    POST(m, 6, GPSetLocalTimeMessage, SetLocalTime, ((WireDateTime, LocalTime)))                                       \
    REQUEST(m, 10000, GPGetLocalTimeMessage, GetLocalTime, (), 7, GPLocalTimeReplyMessage,                             \
            ((WireDateTime, LocalTime)))                                                                               \
    POST(m, 8, GPAutoSearchMessage, AutoSearch, ())                                                                    \
    SETTING(m, 9, GPSetPinningMessage, Pinning, kGPPinningOption, ((WireBool, PinningOn)), (uint8_t{0}))               \
    POST(m, 10, GPRequestTimeUpdateMessage, RequestTimeUpdate, QP_UPDATE_SUBSCRIPTION)                                 \
    POST(m, 11, GPCancelTimeUpdateMessage, CancelTimeUpdate, QP_UPDATE_SUBSCRIPTION)                                   \
    POST(m, 12, GPRequestGPSUpdateMessage, RequestGPSUpdate, QP_UPDATE_SUBSCRIPTION)                                   \
    POST(m, 13, GPCancelGPSUpdateMessage, CancelGPSUpdate, QP_UPDATE_SUBSCRIPTION)                                     \
    POST(m, 14, GPRequestSatUpdateMessage, RequestSatUpdate, QP_UPDATE_SUBSCRIPTION)                                   \
    POST(m, 15, GPCancelSatUpdateMessage, CancelSatUpdate, QP_UPDATE_SUBSCRIPTION)                                     \
    SETTING(m, 16, GPSetOption23Message, Option23, kGPOption23Option, ((WireGPOption23Setting, Setting)),              \
            (GPOption23Setting{}))                                                                                     \
    NOTICE(m, 17, GPMessage17, ((WireU32, Value)))                                                                     \
    POST(m, 18, GPRequestDGPSStatusUpdateMessage, RequestDGPSStatusUpdate, QP_UPDATE_SUBSCRIPTION)                     \
    POST(m, 19, GPCancelDGPSStatusUpdateMessage, CancelDGPSStatusUpdate, QP_UPDATE_SUBSCRIPTION)                       \
    POST(m, 20, GPMessage20, Post20, ((WireU16, Value1), (WireU16, Value2), (WireU16, Value3), (WireF32, Value4)))     \
    POST(m, 21, GPMessage21, Post21, ((WireText, Text)))                                                               \
    POST(m, 22, GPSEOption20SettingsMessage, Post22, ((WireSEOption20Settings, Settings)))                             \
    SETTING(m, 23, GPSetOption80Message, Option80, kGPOption80Option, ((WireBool, Enabled)), (uint8_t{1}))             \
    POST(m, 24, GPMessage24, Post24, ((WireU32, Value1), (WireU32, Value2)))                                           \
    NOTICE(m, 25, GPSetOption81Message, ((WireGPOption81Setting, Setting)))                                            \
    POST(m, 26, GPMessage26, Post26, ((WireBool, Flag)))                                                               \
    NOTICE(m, 27, GPFlagQuery1ReplyMessage, ((WireBool, Flag)))                                                        \
    POST(m, 28, GPMessage28, Post28, ())                                                                               \
    NOTICE(m, 29, GPFlagQuery2ReplyMessage, ((KeptOnFailure<WireBool>, Flag)))                                         \
    POST(m, 30, GPMessage30, Post30,                                                                                   \
         ((WireRPosition, Position), (WireBool, Flag1), (WireF32, Value1), (WireF32, Value2), (WireF32, Value3),       \
          (WireBool, Flag2)))

namespace qp {

QP_UNIT_MESSAGES(kGPModule, QP_GP_MESSAGES)
QP_CATALOGUE_REQUEST(GPFlagQuery1Message, kGPModule, 10001, GPFlagQuery1ReplyMessage, ())
QP_CATALOGUE_REQUEST(GPFlagQuery2Message, kGPModule, 10002, GPFlagQuery2ReplyMessage, ())

// The visible satellites of a notice that its entries describe: the number it
// reports, but never more than the entries it carries, so that a unit's count
// never walks past them.
[[nodiscard]] inline size_t GPVisibleSatelliteCount(const GPSatUpdateMessage& notice) {
    return std::min<size_t>(notice.NumVisibleSatellites, kGPVisibleSatelliteEntries);
}

class GPClient : public UnitClient {
public:
    explicit GPClient(const MessageAddress& host = {}) : UnitClient(kGPModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_GP_MESSAGES)

    // Stores the record as item 0 of option 81 of this host's data store,
    // hands it to this host's event generator, then posts it to the module.
    void SetOption81(const GPOption81Setting& Setting);
    // The stored record, or the defaults, written back when the item is
    // missing or short.
    void GetOption81(GPOption81Setting& Setting);

    // The unit's flag; 0 when there was no reply.
    void Request10001(uint8_t& Flag);
    // The unit's flag; left as the caller gave it when there was no reply.
    void Request10002(uint8_t& Flag);
};

}  // namespace qp
