// The message pieces that the unit modules' catalogues share: the stream
// operators of their typed fields, the records that several modules carry
// (sound options, the GPS option-81 record, window addresses and descriptors),
// and a field kind (field_kinds.h) for each, so that a catalogue row names
// them like the runtime's own kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "control/datastore/unit_ids.h"
#include "control/mapdb/positions/mercator_position.h"
#include "control/runtime/directory/resource_handle.h"
#include "control/runtime/messaging/component_version.h"
#include "control/runtime/messaging/field_kinds.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/time/date_time.h"

namespace qp {

// Identifiers and enumerations held in 32 bits. The 16-bit ones travel as their
// low half and come back widened with their sign, so 0xFFFF reads as -1; the
// 32-bit ones travel unchanged.
using SymbolID = uint32_t;
using RedrawPriority = int32_t;
using Code32 = uint32_t;

BinaryStream& WriteModeID(BinaryStream& s, ModeID v);
BinaryStream& ReadModeID(BinaryStream& s, ModeID& v);
BinaryStream& WriteGroupID(BinaryStream& s, GroupID v);
BinaryStream& ReadGroupID(BinaryStream& s, GroupID& v);
BinaryStream& WritePLEnum16(BinaryStream& s, int32_t v);
BinaryStream& ReadPLEnum16(BinaryStream& s, int32_t& v);
BinaryStream& WriteDBEnum32(BinaryStream& s, uint32_t v);
BinaryStream& ReadDBEnum32(BinaryStream& s, uint32_t& v);
BinaryStream& WriteSymbolID(BinaryStream& s, SymbolID v);
BinaryStream& ReadSymbolID(BinaryStream& s, SymbolID& v);
BinaryStream& WriteRedrawPriority(BinaryStream& s, RedrawPriority v);
BinaryStream& ReadRedrawPriority(BinaryStream& s, RedrawPriority& v);
BinaryStream& WriteCode32(BinaryStream& s, Code32 v);
BinaryStream& ReadCode32(BinaryStream& s, Code32& v);
// The stored bit pattern, 8 bytes little-endian; NaN payloads survive.
BinaryStream& WriteF64(BinaryStream& s, double v);
BinaryStream& ReadF64(BinaryStream& s, double& v);

// The sound settings that the sound module stores as option 3 and the general
// manager and event generator receive. 6 bytes: u8, u8, u16, then the alarm
// style's low 16 bits (read back widened with its sign); the flags read back
// as 1 for any non-zero byte.
struct SoundOptions {
    uint8_t KeyPressSounds = 1;
    uint8_t AlarmSounds = 1;
    uint16_t Volume = 1024;
    int32_t AlarmStyle = 0;
    friend bool operator==(const SoundOptions&, const SoundOptions&) = default;
};
BinaryStream& WriteSoundOptions(BinaryStream& s, const SoundOptions& v);
BinaryStream& ReadSoundOptions(BinaryStream& s, SoundOptions& v);

// The GPS record of option 81, which the event generator receives too. 20
// bytes: the first value's low 16 bits (read back widened with its sign), u16,
// four u32. Its values mean something to a unit's GPS module only.
struct GPOption81Setting {
    int32_t Value1 = 0;
    uint16_t Value2 = 1000;
    uint32_t Value3 = 400;
    uint32_t Value4 = 30000;
    uint32_t Value5 = 120000;
    uint32_t Value6 = 10;
    friend bool operator==(const GPOption81Setting&, const GPOption81Setting&) = default;
};
BinaryStream& WriteGPOption81Setting(BinaryStream& s, const GPOption81Setting& v);
BinaryStream& ReadGPOption81Setting(BinaryStream& s, GPOption81Setting& v);

// A window of a unit: its owner's mailbox and the owner's number for it. Empty:
// owner 0/0 slot 65535 generation 0, window 0. The owner's address (10 bytes),
// then the u32 window id.
struct WindowAddress {
    MessageAddress Owner = kNullMessageAddress;
    uint32_t WindowID = 0;
    friend bool operator==(const WindowAddress&, const WindowAddress&) = default;
};
BinaryStream& WriteWindowAddress(BinaryStream& s, const WindowAddress& v);
BinaryStream& ReadWindowAddress(BinaryStream& s, WindowAddress& v);

// A created window: the handle of its canvas on the displaying host and its
// address. Writing a handle for another host makes that host a holder of the
// canvas (resource_handle.h).
struct WindowDescriptor {
    ResourceHandle Resource;
    WindowAddress Address;
};
BinaryStream& WriteWindowDescriptor(BinaryStream& s, const WindowDescriptor& v);
BinaryStream& ReadWindowDescriptor(BinaryStream& s, WindowDescriptor& v);

// Field kinds of these pieces for catalogue rows.
using WireModeID = WireEnum16;
using WireGroupID = WireEnum16;
using WirePLEnum16 = WireEnum16;
using WireDBEnum32 = WireU32;
using WireSymbolID = WireU32;
using WireCode32 = WireU32;
struct WireRedrawPriority : FieldKind<RedrawPriority> {
    static void Write(BinaryStream& s, RedrawPriority v) { WriteRedrawPriority(s, v); }
    static void Read(BinaryStream& s, RedrawPriority& v) { ReadRedrawPriority(s, v); }
};
struct WireF64 : FieldKind<double> {
    static void Write(BinaryStream& s, double v) { WriteF64(s, v); }
    static void Read(BinaryStream& s, double& v) { ReadF64(s, v); }
};
using WireDateTime = StreamKind<DateTime, &WriteDateTime, &ReadDateTime>;
using WireMPosition = StreamKind<MPosition, &WriteMPosition, &ReadMPosition>;
using WireTaskId = StreamKind<TaskId, &WriteTaskId, &ReadTaskId>;
using WireComponentVersion = StreamKind<ComponentVersion, &WriteComponentVersion, &ReadComponentVersion>;
using WireWindowTypeId = StreamKind<WindowTypeId, &WriteWindowTypeId, &ReadWindowTypeId>;
// A position in radians: RLat then RLon, each as its 8-byte bit pattern.
struct WireRPosition : RecordKind<RPosition, WireRPosition> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireF64>(v.RLat));
        f(FieldAs<WireF64>(v.RLon));
    }
};

// N elements of kind K one after the other, without a count.
template <typename K, size_t N>
struct WireFixedArray : FieldKind<std::array<typename K::type, N>> {
    static void Write(BinaryStream& s, const std::array<typename K::type, N>& v) {
        for (const auto& element : v) {
            K::Write(s, element);
        }
    }
    static void Read(BinaryStream& s, std::array<typename K::type, N>& v) {
        for (auto& element : v) {
            K::Read(s, element);
        }
    }
};

// The shared records, each walked field by field in wire order by one walk
// for its writer and its reader.
struct WireSoundOptions : RecordKind<SoundOptions, WireSoundOptions> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireBool>(v.KeyPressSounds));
        f(FieldAs<WireBool>(v.AlarmSounds));
        f(FieldAs<WireU16>(v.Volume));
        f(FieldAs<WireEnum16>(v.AlarmStyle));
    }
};
struct WireGPOption81Setting : RecordKind<GPOption81Setting, WireGPOption81Setting> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireEnum16>(v.Value1));
        f(FieldAs<WireU16>(v.Value2));
        f(FieldAs<WireU32>(v.Value3));
        f(FieldAs<WireU32>(v.Value4));
        f(FieldAs<WireU32>(v.Value5));
        f(FieldAs<WireU32>(v.Value6));
    }
};
struct WireWindowAddress : RecordKind<WindowAddress, WireWindowAddress> {
    static void Walk(auto& f, auto& v) {
        f(FieldAs<WireAddress>(v.Owner));
        f(FieldAs<WireU32>(v.WindowID));
    }
};
struct WireWindowDescriptor : RecordKind<WindowDescriptor, WireWindowDescriptor> {
    static void Walk(auto& f, auto& v) {
        f(v.Resource);
        f(FieldAs<WireWindowAddress>(v.Address));
    }
};

// The payload of every Request...Update and Cancel...Update message: the
// caller's tag, which the unit repeats first in each notice, and where the
// notices go.
#define QP_UPDATE_SUBSCRIPTION ((WireU16, RequestID), (WireAddress, Subscriber))

}  // namespace qp
