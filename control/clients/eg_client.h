// The event generator of a unit (module 25): periodic pulses and delayed
// callbacks to subscribers, navigation commands, and the settings records of
// the unit that it receives whenever they change. The control serves no event
// generator: its messages reach a connected unit's or are lost. Ids without a
// caller in the control keep a posting call of their id's number.
#pragma once

#include "control/clients/unit_catalogue.h"
#include "control/clients/window_records.h"

namespace qp {

// The event generator's settings records. Each is stored as item 0 of its
// option in this host's data store in the form its message carries. The
// values mean something to a unit only; the control stores and forwards them.
// Flags are bytes 0 or 1 (any non-zero byte reads back as 1).
struct EGOption9Settings {
    uint8_t Flag1 = 0;
    float Value1 = 1.0f;
    uint8_t Flag2 = 0;
    float Value2 = 100.0f;
    uint8_t Flag3 = 0;
    float Value3 = 20.0f;
    float Value4 = 40.0f;
    uint8_t Flag4 = 0;
    friend bool operator==(const EGOption9Settings&, const EGOption9Settings&) = default;
};
struct EGOption10Settings {
    uint32_t Value32 = 0;
    uint16_t Value16 = 0;
    friend bool operator==(const EGOption10Settings&, const EGOption10Settings&) = default;
};
struct EGLogSettings {
    uint8_t Flag = 0;
    uint16_t Value1 = 1;
    CellString FileName = CellStringFromText("Chart1.slg", 10);
    uint32_t Value2 = 0;
    uint16_t Value3 = 1970;
};
// Distances in the unit's own measure: nautical miles of 1.15078 statute.
struct EGOption24Settings {
    uint8_t Flag1 = 0;
    double Value1 = 0.2 / 1.15078;
    uint8_t Flag2 = 1;
    double Value2 = 0.1 / 1.15078;
    uint8_t Flag3 = 1;
    double Value3 = 0.2 / 1.15078;
    uint8_t Flag4 = 1;
    friend bool operator==(const EGOption24Settings&, const EGOption24Settings&) = default;
};
// Options 38 and 39 share this layout.
struct EGTimerSettings {
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 1;
    uint32_t Value = 60;
    friend bool operator==(const EGTimerSettings&, const EGTimerSettings&) = default;
};
using EGOption38Settings = EGTimerSettings;
using EGOption39Settings = EGTimerSettings;
// Only the time of day is kept: the date stays 1 January 2000.
struct EGOption40Settings {
    uint8_t Flag = 0;
    DateTime Time;
    friend bool operator==(const EGOption40Settings&, const EGOption40Settings&) = default;
};
struct EGOption41Settings {
    uint8_t Flag = 0;
    double Value = 5.0 / 1.15078;
    friend bool operator==(const EGOption41Settings&, const EGOption41Settings&) = default;
};
struct EGOption42Settings {
    uint32_t Value1 = 0;
    double Value2 = 0.0;
    double Value3 = 0.0;
    double Value4 = 0.0;
    uint32_t Value5 = 0;
    double Value6 = 0.0;
    friend bool operator==(const EGOption42Settings&, const EGOption42Settings&) = default;
};
struct EGOption43Settings {
    uint8_t Flag = 1;
    uint32_t Enumeration = 0;
    uint32_t Value1 = 3;
    double Value2 = 0.1 / 1.15078;
    friend bool operator==(const EGOption43Settings&, const EGOption43Settings&) = default;
};
struct EGOption76Settings {
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;
    uint8_t Flag3 = 0;
    uint8_t Flag4 = 0;
    friend bool operator==(const EGOption76Settings&, const EGOption76Settings&) = default;
};
struct EGOption86Settings {
    double Value1 = 0.0;
    uint32_t Value2 = 0;
    friend bool operator==(const EGOption86Settings&, const EGOption86Settings&) = default;
};

// The unit's home position (radians) and altitude; a load that finds a
// latitude or longitude outside -pi..pi, or not a number, answers the defaults.
struct EGOption25Settings {
    double Latitude = 0.63092808884;
    double Longitude = -1.6727756241;
    double Altitude = 700.0;
    friend bool operator==(const EGOption25Settings&, const EGOption25Settings&) = default;
};
struct EGOption27Settings {
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;
    uint8_t Flag3 = 0;
    uint8_t Flag4 = 0;
    MRect Rect1{};
    MRect Rect2{};
    CellString Text;
    SymbolID Symbol = 0;
    uint16_t Value1 = 0;
    uint16_t Value2 = 0;
    uint8_t Flag5 = 0;
    int32_t Enumeration = 0;
    uint16_t Value3 = 0;
    uint8_t Flag6 = 0;
};
using WireMRect = StreamKind<MRect, &WriteMRect, &ReadMRect>;
struct WireEGOption25Settings : RecordKind<EGOption25Settings, WireEGOption25Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireF64>(v.Latitude));
        f(FieldAs<WireF64>(v.Longitude));
        f(FieldAs<WireF64>(v.Altitude));
    }
};
// Value 3 is kept before the enumeration, the reverse of the record's order.
struct WireEGOption27Settings : RecordKind<EGOption27Settings, WireEGOption27Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag1));
        f(FieldAs<WireBool>(v.Flag2));
        f(FieldAs<WireBool>(v.Flag3));
        f(FieldAs<WireBool>(v.Flag4));
        f(FieldAs<WireMRect>(v.Rect1));
        f(FieldAs<WireMRect>(v.Rect2));
        f(FieldAs<WireText>(v.Text));
        f(FieldAs<WireSymbolID>(v.Symbol));
        f(FieldAs<WireU16>(v.Value1));
        f(FieldAs<WireU16>(v.Value2));
        f(FieldAs<WireBool>(v.Flag5));
        f(FieldAs<WireU16>(v.Value3));
        f(FieldAs<WireEnum16>(v.Enumeration));
        f(FieldAs<WireBool>(v.Flag6));
    }
};

// Option 9 keeps its four flags as the bits 0 to 3 of its first byte; a
// missing byte leaves every flag as it was.
struct WireEGOption9Settings : FieldKind<EGOption9Settings> {
    static void Write(BinaryStream& s, const EGOption9Settings& v);
    static void Read(BinaryStream& s, EGOption9Settings& v);
};
struct WireEGOption10Settings : RecordKind<EGOption10Settings, WireEGOption10Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU32>(v.Value32));
        f(FieldAs<WireU16>(v.Value16));
    }
};
struct WireEGLogSettings : RecordKind<EGLogSettings, WireEGLogSettings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag));
        f(FieldAs<WireU16>(v.Value1));
        f(FieldAs<WireText>(v.FileName));
        f(FieldAs<WireU32>(v.Value2));
        f(FieldAs<WireU16>(v.Value3));
    }
};
struct WireEGOption24Settings : RecordKind<EGOption24Settings, WireEGOption24Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag1));
        f(FieldAs<WireF64>(v.Value1));
        f(FieldAs<WireBool>(v.Flag2));
        f(FieldAs<WireF64>(v.Value2));
        f(FieldAs<WireBool>(v.Flag3));
        f(FieldAs<WireF64>(v.Value3));
        f(FieldAs<WireBool>(v.Flag4));
    }
};
struct WireEGTimerSettings : RecordKind<EGTimerSettings, WireEGTimerSettings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag1));
        f(FieldAs<WireBool>(v.Flag2));
        f(FieldAs<WireU32>(v.Value));
    }
};
struct WireEGOption40Settings : RecordKind<EGOption40Settings, WireEGOption40Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag));
        f(FieldAs<WireU16>(v.Time.second));
        f(FieldAs<WireU16>(v.Time.minute));
        f(FieldAs<WireU16>(v.Time.hour));
    }
};
struct WireEGOption41Settings : RecordKind<EGOption41Settings, WireEGOption41Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag));
        f(FieldAs<WireF64>(v.Value));
    }
};
struct WireEGOption42Settings : RecordKind<EGOption42Settings, WireEGOption42Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireU32>(v.Value1));
        f(FieldAs<WireF64>(v.Value2));
        f(FieldAs<WireF64>(v.Value3));
        f(FieldAs<WireF64>(v.Value4));
        f(FieldAs<WireU32>(v.Value5));
        f(FieldAs<WireF64>(v.Value6));
    }
};
struct WireEGOption43Settings : RecordKind<EGOption43Settings, WireEGOption43Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag));
        f(FieldAs<WireU32>(v.Enumeration));
        f(FieldAs<WireU32>(v.Value1));
        f(FieldAs<WireF64>(v.Value2));
    }
};
struct WireEGOption76Settings : RecordKind<EGOption76Settings, WireEGOption76Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.Flag1));
        f(FieldAs<WireBool>(v.Flag2));
        f(FieldAs<WireBool>(v.Flag3));
        f(FieldAs<WireBool>(v.Flag4));
    }
};
struct WireEGOption86Settings : RecordKind<EGOption86Settings, WireEGOption86Settings> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireF64>(v.Value1));
        f(FieldAs<WireU32>(v.Value2));
    }
};

}  // namespace qp

// Settings rows: Option9 gives SetOption9 (store as option 9, then post id 8)
// and GetOption9 (defaults, then the stored record).
#define QP_EG_MESSAGES(m, POST, NOTICE, SETTING, REQUEST)                                                             \
    NOTICE(m, 0, EGDelayedCallbackMessage, ((WireU16, CallbackID)))                                                   \
    NOTICE(m, 1, EGPulseMessage, ((WireU32, PulseFrequency)))                                                         \
    NOTICE(m, 2, EGId2Message, ())                                                                                    \
    POST(m, 3, EGPost3Message, Post3, ())                                                                             \
    POST(m, 4, EGRequestPulseUpdateMessage, RequestPulseUpdate,                                                       \
         ((WireU32, PulseFrequency), (WireAddress, Subscriber)))                                                      \
    POST(m, 5, EGCancelPulseUpdateMessage, CancelPulseUpdate, ((WireU32, PulseFrequency), (WireAddress, Subscriber))) \
    POST(m, 6, EGRequestDelayedCallbackMessage, RequestDelayedCallback,                                               \
         ((WireU32, Delay), (WireU16, CallbackID), (WireAddress, Subscriber)))                                        \
    POST(m, 7, EGCancelDelayedCallbackMessage, CancelDelayedCallback,                                                 \
         ((WireU16, CallbackID), (WireAddress, Subscriber)))                                                          \
    SETTING(m, 8, EGOption9Message, Option9, 9, ((WireEGOption9Settings, Settings)), (EGOption9Settings{}))           \
    SETTING(m, 9, EGOption10Message, Option10, 10, ((WireEGOption10Settings, Settings)), (EGOption10Settings{}))      \
    POST(m, 10, EGSendSoundOptionsMessage, SendSoundOptions, ((WireSoundOptions, Options)))                           \
    POST(m, 11, EGNavigateToWaypointMessage, NavigateToWaypoint, ((WireU16, WaypointNumber)))                         \
    POST(m, 12, EGNavigateToCursorMessage, NavigateToCursor, ())                                                      \
    POST(m, 13, EGNavigateAnchorMessage, NavigateAnchor, ())                                                          \
    POST(m, 14, EGPost14Message, Post14, ((WireU16, Value)))                                                          \
    POST(m, 15, EGPost15Message, Post15, ((WireResourceHandle, Resource)))                                            \
    POST(m, 16, EGNavigateRouteMessage, NavigateRoute,                                                                \
         ((WireU16, RouteNumber), (WireU16, RouteLeg), (WireBool, AutoStart)))                                        \
    POST(m, 17, EGCancelNavigationMessage, CancelNavigation, ())                                                      \
    POST(m, 18, EGPost18Message, Post18, ((WireU16, Value1), (WireU16, Value2)))                                      \
    POST(m, 19, EGPost19Message, Post19, ((WireU16, Value1), (WireU16, Value2)))                                      \
    POST(m, 20, EGPost20Message, Post20, ((WireU16, Value)))                                                          \
    POST(m, 21, EGPost21Message, Post21, ((WireU16, Value)))                                                          \
    POST(m, 22, EGPost22Message, Post22, ((WireU16, Value)))                                                          \
    POST(m, 23, EGPost23Message, Post23, ((WireU16, Value), (WireText, Text)))                                        \
    POST(m, 24, EGPost24Message, Post24, ((WireU16, Value)))                                                          \
    POST(m, 25, EGPost25Message, Post25, ())                                                                          \
    POST(m, 26, EGPost26Message, Post26, ())                                                                          \
    SETTING(m, 27, EGOption24Message, Option24, 24, ((WireEGOption24Settings, Settings)), (EGOption24Settings{}))     \
    SETTING(m, 28, EGOption40Message, Option40, 40, ((WireEGOption40Settings, Settings)), (EGOption40Settings{}))     \
    SETTING(m, 29, EGOption39Message, Option39, 39, ((WireEGTimerSettings, Settings)), (EGOption39Settings{}))        \
    SETTING(m, 30, EGOption38Message, Option38, 38, ((WireEGTimerSettings, Settings)), (EGOption38Settings{}))        \
    SETTING(m, 31, EGOption41Message, Option41, 41, ((WireEGOption41Settings, Settings)), (EGOption41Settings{}))     \
    SETTING(m, 32, EGOption42Message, Option42, 42, ((WireEGOption42Settings, Settings)), (EGOption42Settings{}))     \
    SETTING(m, 33, EGOption43Message, Option43, 43, ((WireEGOption43Settings, Settings)), (EGOption43Settings{}))     \
    SETTING(m, 34, EGOption33Message, Option33, 33, ((WireU16, TrailNumber)), (uint16_t{65535}))                      \
    POST(m, 35, EGPost35Message, Post35, ())                                                                          \
    POST(m, 36, EGPost36Message, Post36, ())                                                                          \
    SETTING(m, 37, EGOption65Message, Option65, 65, ((WireBool, Flag)), (uint8_t{0}))                                 \
    SETTING(m, 38, EGOption11Message, Option11, 11, ((WireEGLogSettings, Settings)), (EGLogSettings{}))               \
    SETTING(m, 39, EGOption76Message, Option76, 76, ((WireEGOption76Settings, Settings)), (EGOption76Settings{}))     \
    NOTICE(m, 40, EGQueryValueReply, ((WireU32, Value)))                                                              \
    POST(m, 41, EGSendGPSettingsMessage, SendGPSettings, ((WireGPOption81Setting, Setting)))                          \
    POST(m, 42, EGNotifyMapLibrariesChangedMessage, NotifyMapLibrariesChanged, ((WireCode32, Code)))                  \
    POST(m, 43, EGPost43Message, Post43, ())                                                                          \
    SETTING(m, 44, EGOption83Message, Option83, 83, ((WireBool, Flag)), (uint8_t{1}))                                 \
    SETTING(m, 45, EGOption85Message, Option85, 85, ((WireBool, Flag)), (uint8_t{0}))                                 \
    SETTING(m, 46, EGOption86Message, Option86, 86, ((WireEGOption86Settings, Settings)), (EGOption86Settings{}))

namespace qp {

// The code that tells the event generator the map libraries were rescanned.
inline constexpr Code32 kEGMapLibrariesRescanned = 33;

QP_UNIT_MESSAGES(kEGModule, QP_EG_MESSAGES)
// The sonar module of this host holds options 9 and 11 too: a save tells it
// (its messages 21 and 44) after the store and before the event generator.
void TellSettingHolders(const EGOption9Message& message);
void TellSettingHolders(const EGOption11Message& message);
// Its reply carries the value alone, without a status.
QP_CATALOGUE_REQUEST(EGQueryValueRequest, kEGModule, 10000, EGQueryValueReply, ())

class EGClient : public UnitClient {
public:
    explicit EGClient(const MessageAddress& host = {}) : UnitClient(kEGModule, host) {}
    QP_UNIT_CLIENT_CALLS(QP_EG_MESSAGES)

    // The unit's value, or the exchange's kernel result when there was no
    // reply; the two share one range, so callers that must tell them apart
    // use the form with the status.
    [[nodiscard]] int32_t QueryValue();
    // The exchange's result (0 when the unit answered) in status, and the
    // unit's value, or 0 without a reply.
    [[nodiscard]] uint32_t QueryValue(int32_t& status);

    // Settings kept in the data store of the host given, sent nowhere.
    static void SaveOption13(const MessageAddress& host, double value);
    // A missing item answers and stores 0.0; a short one leaves value as it was.
    static void LoadOption13(const MessageAddress& host, double& value);
    static void SaveOption25(const MessageAddress& host, const EGOption25Settings& settings);
    static void LoadOption25(const MessageAddress& host, EGOption25Settings& settings);
    static void LoadOption27(const MessageAddress& host, EGOption27Settings& settings);
};

}  // namespace qp
