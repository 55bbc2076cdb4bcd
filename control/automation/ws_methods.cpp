// The methods that command a connected unit: window registration, alarms, the
// event generator, the general manager and keys sent to it; the user alarms,
// which live in the data store of the selected host; and the About box. Every
// one is void: the unit's modules answer none of these calls, and what a call
// returns is dropped.
#include <cstring>

#include "control/automation/method_template.h"
#include "control/automation/quillane_ctrl.h"
#include "control/clients/al_client.h"
#include "control/clients/audio_list.h"
#include "control/clients/eg_client.h"
#include "control/clients/gm_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/ws_client.h"
#include "control/datastore/ds_client.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/streams/memory_stream.h"
#include "platform/window/modal_dialog.h"

namespace qp {

#define QP_WS_CALL(id, name, client, call, parameters)                                                          \
    void CQuillaneCtrl::name(QP_METHOD_PARAMETERS(parameters)) {                                                \
        RunTrappedVoid([&] { CallClient<client>(m_currentHost, &client::call QP_METHOD_ARGUMENTS(parameters)); }, \
                       [] {});                                                                                  \
    }
#define QP_WS_OWN(id, name, parameters)
#include "control/automation/ws_methods.def"
#undef QP_WS_CALL
#undef QP_WS_OWN

namespace {

// A void method's body under the catch-all.
template <typename Body>
void Trapped(Body&& body) {
    RunTrappedVoid(std::forward<Body>(body), [] {});
}

WindowTypeId WindowTypeOf(int32_t family, int32_t project, int32_t type) {
    return {static_cast<uint32_t>(family), static_cast<uint32_t>(project), static_cast<uint32_t>(type)};
}

// User alarm n is item 0 of this option plus n in the data store.
constexpr int32_t kUserAlarmOption = 46;

// An AudioList argument is read in groups of five 16-bit values, the first of
// each the item's type.
constexpr int32_t kAlarmGroup = 5;
// More items than this never fit the stream a user alarm is stored from (the
// smallest item takes two bytes), so reading stops there.
constexpr uint16_t kMaxAudioItems = kMemoryStreamLimit / sizeof(uint16_t);

// The item that a group makes: its type's values taken from the group's
// places; null for a group that makes none.
CountedPtr<AudioItem> AlarmItemOf(const uint16_t (&g)[kAlarmGroup]) {
    switch (g[0]) {
        case 0:
            return NewAudioItem(0, {g[1], g[3]});
        case 1:
            return NewAudioItem(1);
        case 2:
            return NewAudioItem(2, {g[4]});
        case 4:
            return NewAudioItem(4, {g[1], g[2], g[3]});
        default:
            return nullptr;
    }
}

// The list's array is read as 16-bit values whatever its own element type,
// and only as far as it reaches: a group cut short by the array's end is not
// read, and a list without an end item ends with the array.
CountedPtr<AudioList> AudioListFromArray(const platform::SafeArray& array) {
    CountedPtr<AudioList> list = CountedNew<AudioList>();
    const size_t values = array.ByteSize() / sizeof(uint16_t);
    for (size_t at = 0; at + kAlarmGroup <= values && list->Count() < kMaxAudioItems; at += kAlarmGroup) {
        uint16_t group[kAlarmGroup];
        std::memcpy(group, array.Data() + at * sizeof(uint16_t), sizeof(group));
        if (group[0] == kAudioListEnd) {
            break;
        }
        if (CountedPtr<AudioItem> item = AlarmItemOf(group)) {
            list->Append(item.Get());
        }
    }
    return list;
}

}  // namespace

void CQuillaneCtrl::WSRegisterWindow(int32_t WindowFamily, int32_t Project, int32_t ProjectWindowType,
                                     int16_t MinSizeX, int16_t MinSizeY, int16_t MaxSizeX, int16_t MaxSizeY,
                                     int16_t NumColors) {
    Trapped([&] {
        WSClient(m_currentHost)
            .RegisterWindow(WindowTypeOf(WindowFamily, Project, ProjectWindowType), WindowPair{MinSizeX, MinSizeY},
                            WindowPair{MaxSizeX, MaxSizeY}, static_cast<uint16_t>(NumColors), m_ownAddress);
    });
}

void CQuillaneCtrl::EGRequestPulseUpdate(int32_t PulseFrequency) {
    Trapped([&] { EGClient(m_currentHost).RequestPulseUpdate(static_cast<uint32_t>(PulseFrequency), m_ownAddress); });
}

void CQuillaneCtrl::EGCancelPulseUpdate(int32_t PulseFrequency) {
    Trapped([&] { EGClient(m_currentHost).CancelPulseUpdate(static_cast<uint32_t>(PulseFrequency), m_ownAddress); });
}

void CQuillaneCtrl::EGRequestDelayedCallback(int32_t Delay, int16_t CallbackID) {
    Trapped([&] {
        EGClient(m_currentHost)
            .RequestDelayedCallback(static_cast<uint32_t>(Delay), static_cast<uint16_t>(CallbackID), m_ownAddress);
    });
}

void CQuillaneCtrl::EGCancelDelayedCallback(int16_t CallbackID) {
    Trapped([&] { EGClient(m_currentHost).CancelDelayedCallback(static_cast<uint16_t>(CallbackID), m_ownAddress); });
}

// The event generator reads user alarms from the data store when it needs
// them; it is not told.
void CQuillaneCtrl::EGSetUserAlarm(int16_t AlarmID, const Variant& AudioList) {
    Trapped([&] {
        const platform::SafeArray* array = AudioList.GetArray();
        if (array == nullptr) {
            return;
        }
        MemoryStream bytes;
        WriteAudioList(bytes, AudioListFromArray(*array));
        // A list too long for the stream would be stored cut short, without
        // its end: nothing is stored instead.
        if (bytes.Failed()) {
            return;
        }
        (void)DSClient(m_currentHost).SetOptionItem(kUserAlarmOption + AlarmID, 0, bytes);
    });
}

void CQuillaneCtrl::EGDeleteUserAlarm(int16_t AlarmID) {
    Trapped([&] { DSClient(m_currentHost).DeleteOptions(kUserAlarmOption + AlarmID); });
}

void CQuillaneCtrl::GMOpenWindow(int32_t Family, int32_t Project, int32_t Type) {
    Trapped([&] { GMClient(m_currentHost).OpenWindow(WindowTypeOf(Family, Project, Type)); });
}

void CQuillaneCtrl::GMCloseWindow(int32_t Family, int32_t Project, int32_t Type) {
    Trapped([&] { GMClient(m_currentHost).CloseWindow(WindowTypeOf(Family, Project, Type)); });
}

// The volume goes to the unit in 1024 steps: the argument's top bits, with
// its sign.
void CQuillaneCtrl::GMSetSoundOptions(int16_t KeyPressSounds, int16_t AlarmSounds, int16_t Volume,
                                      int32_t AlarmStyle) {
    Trapped([&] {
        SoundOptions options;
        options.KeyPressSounds = KeyPressSounds != 0 ? 1 : 0;
        options.AlarmSounds = AlarmSounds != 0 ? 1 : 0;
        options.Volume = static_cast<uint16_t>(static_cast<int16_t>(Volume >> 5));
        options.AlarmStyle = AlarmStyle;
        GMClient(m_currentHost).SetSoundOptions(options);
    });
}

namespace {

// A key message to the general manager of the host: the keys module's own
// message, request number 0, as if a unit's keys had sent it. Without a
// general manager there the key is not delivered.
template <typename KeyMessage>
void SendKeyToGeneralManager(const MessageAddress& host, int32_t key) {
    MessageAddress manager;
    ComponentVersion version;
    if (DirectoryClient(host).DirectoryFind(kGMModule, manager, version) != 0) {
        return;
    }
    CountedPtr<KeyMessage> message = CountedNew<KeyMessage>();
    message->RequestID = 0;
    message->Key = key;
    (void)MessagePost(manager, message, kRequestTimeoutMs);
}

}  // namespace

void CQuillaneCtrl::SendGMKeyDown(int32_t Key) {
    Trapped([&] { SendKeyToGeneralManager<KYKeyDownMessage>(m_currentHost, Key); });
}

void CQuillaneCtrl::SendGMKeyUp(int32_t Key) {
    Trapped([&] { SendKeyToGeneralManager<KYKeyUpMessage>(m_currentHost, Key); });
}

namespace {

// Dialog 1 of the control's resources.
const platform::DialogTemplate& AboutDialog() {
    static const platform::DialogTemplate dialog{
        .id = 1,
        .caption = "About Quillane Control",
        .texts = {"Quillane Control, Version 1.0"},
        .has_icon = true,
        .buttons = {{"OK", platform::IDOK}},
    };
    return dialog;
}

}  // namespace

void CQuillaneCtrl::AboutBox() {
    (void)platform::RunModalDialog(AboutDialog());
}

}  // namespace qp
