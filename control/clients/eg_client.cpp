// The event generator's codec row, client calls and settings records.
#include "control/clients/eg_client.h"

#include "control/clients/sn_client.h"

#include <cmath>
#include <numbers>

namespace qp {

template <>
void ModuleCodecAnchor<kEGModule>() {}
#define QP_EG_LIST(TABLE) TABLE(, QP_UNIT_LIST_POST, QP_UNIT_LIST_NOTICE, QP_UNIT_LIST_SETTING, QP_UNIT_LIST_REQUEST)
// EGQueryValueRequest is added by hand because the table lists its reply but not the request
// itself.
static const UnitCodecRow<kEGModule, QP_DROP_FIRST(QP_EG_LIST(QP_EG_MESSAGES)), EGQueryValueRequest> eg_codec_row;

QP_UNIT_CLIENT_DEFINITIONS(EGClient, QP_EG_MESSAGES)

void TellSettingHolders(const EGOption9Message& message) {
    SNClient().SendEGOption9(message.Settings);
}

void TellSettingHolders(const EGOption11Message& message) {
    SNClient().SendEGLogSettings(message.Settings);
}

uint32_t EGClient::QueryValue(int32_t& status) {
    uint32_t value = 0;
    status = AskByMessage<EGQueryValueRequest>(std::tie(value));
    return status == 0 ? value : 0;
}

int32_t EGClient::QueryValue() {
    int32_t status = 0;
    const uint32_t value = QueryValue(status);
    return status == 0 ? static_cast<int32_t>(value) : status;
}

namespace {

// The defaults, then what the host's item holds; a missing or short item is
// written back as the record now stands.
template <typename Kind>
void LoadOnHost(const MessageAddress& host, uint32_t option, typename Kind::type& value) {
    value = typename Kind::type{};
    MemoryStream stored;
    if (GetOptionItem(host, option, 0, stored) == 0) {
        Kind::Read(stored, value);
        // Only an item read without failure returns here; otherwise the load goes on to write the
        // record.
        if (!stored.Failed()) {
            return;
        }
    }
    MemoryStream bytes;
    Kind::Write(bytes, value);
    (void)SetOptionItem(host, option, 0, bytes);
}

template <typename Kind>
void SaveOnHost(const MessageAddress& host, uint32_t option, const typename Kind::type& value) {
    MemoryStream bytes;
    Kind::Write(bytes, value);
    (void)SetOptionItem(host, option, 0, bytes);
}

bool AnAngle(double radians) {
    return radians >= -std::numbers::pi && radians <= std::numbers::pi;  // false for NaN
}

}  // namespace

void EGClient::SaveOption13(const MessageAddress& host, double value) {
    SaveOnHost<WireF64>(host, 13, value);
}

void EGClient::LoadOption13(const MessageAddress& host, double& value) {
    MemoryStream stored;
    if (GetOptionItem(host, 13, 0, stored) == 0) {
        // Reading into a copy keeps a partly read number out of the caller's value when the item
        // is short.
        double read = value;
        WireF64::Read(stored, read);
        if (!stored.Failed()) {
            value = read;
        }
        // A short item also stops here, so its stored bytes are not replaced, unlike in
        // LoadOnHost.
        return;
    }
    value = 0.0;
    SaveOnHost<WireF64>(host, 13, value);
}

void EGClient::SaveOption25(const MessageAddress& host, const EGOption25Settings& settings) {
    SaveOnHost<WireEGOption25Settings>(host, 25, settings);
}

void EGClient::LoadOption25(const MessageAddress& host, EGOption25Settings& settings) {
    LoadOnHost<WireEGOption25Settings>(host, 25, settings);
    // One angle out of range resets the altitude too: a latitude of 4.0 exceeds pi, so all three
    // fields return to their defaults. This step does not write to the store.
    if (!AnAngle(settings.Latitude) || !AnAngle(settings.Longitude)) {
        settings = EGOption25Settings{};
    }
}

void EGClient::LoadOption27(const MessageAddress& host, EGOption27Settings& settings) {
    LoadOnHost<WireEGOption27Settings>(host, 27, settings);
}

void WireEGOption9Settings::Write(BinaryStream& s, const EGOption9Settings& v) {
    // A non-zero flag becomes 1 before the shift; a raw 2 in Flag1 would otherwise land in Flag2's
    // bit.
    const auto bit = [](uint8_t flag, int n) { return static_cast<uint8_t>((flag != 0 ? 1 : 0) << n); };
    // With Flag1 and Flag3 set the byte is 1 + 4 = 5. The flags go first and together, although
    // the record mixes them with the values.
    StreamWriteU8(s, static_cast<uint8_t>(bit(v.Flag1, 0) | bit(v.Flag2, 1) | bit(v.Flag3, 2) | bit(v.Flag4, 3)));
    WireF32::Write(s, v.Value1);
    WireF32::Write(s, v.Value2);
    WireF32::Write(s, v.Value3);
    WireF32::Write(s, v.Value4);
}

void WireEGOption9Settings::Read(BinaryStream& s, EGOption9Settings& v) {
    uint8_t bits = 0;
    StreamReadU8(s, bits);
    // The local byte starts at 0, so without this check a missing byte could clear all four flags.
    if (!s.Failed()) {
        // A byte of 5 gives 1, 0, 1, 0; bits 4 to 7 are ignored.
        v.Flag1 = bits & 1;
        v.Flag2 = (bits >> 1) & 1;
        v.Flag3 = (bits >> 2) & 1;
        v.Flag4 = (bits >> 3) & 1;
    }
    // The values follow in the order Write puts them; changing one side alone would misread stored
    // items and messages.
    WireF32::Read(s, v.Value1);
    WireF32::Read(s, v.Value2);
    WireF32::Read(s, v.Value3);
    WireF32::Read(s, v.Value4);
}

}  // namespace qp
