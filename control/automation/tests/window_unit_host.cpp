// A test host that is a small unit with a window system: it serves the window
// system, alarm, event generator and general manager modules, keeps what they
// receive, and asks the owner of the window kind registered with it for
// windows, as a unit's window system does. Commands beside the test host's
// own:
//   owner                 ok <family> <project> <type> <min x> <min y> <max x>
//                         <max y> <colours> | none
//                                      the last window kind registered here
//   next <ms>             ok <module> <id> <payload in hex> | fail
//                                      the oldest message these modules
//                                      received (keys sent to the general
//                                      manager included), waiting up to ms
//   create <canvas> <family> <project> <type> <x> <y> <width> <height>
//                         ok <status> <window> | fail <code>
//                                      asks the registered owner for a window
//                                      on canvas number <canvas>, a resource of
//                                      this host (the same number, the same
//                                      canvas); <window> numbers the window
//                                      kept here
//   command <window> <command>         ok <post result>
//                                      a window command to the window's owner
//   drop <window>         ok           lets the window go
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "control/clients/al_client.h"
#include "control/clients/eg_client.h"
#include "control/clients/gm_client.h"
#include "control/clients/ky_client.h"
#include "control/clients/wf_client.h"
#include "control/clients/ws_client.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/directory/resource_registry.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/mailbox.h"
#include "control/runtime/messaging/message_router.h"
#include "control/runtime/messaging/serve_mailbox.h"
#include "control/runtime/messaging/sync_call.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/automation/tests/hex_text.h"
#include "control/runtime/streams/memory_stream.h"
#include "platform/timebase/timebase.h"
#include "testsupport/test_host/test_host.h"

namespace qp {
namespace {

constexpr uint32_t kServed[] = {kWSModule, kALModule, kEGModule, kGMModule};

class UnitCanvas final : public SharedResource {};

struct UnitState {
    std::mutex mutex;
    std::vector<std::string> received;
    bool registered = false;
    WSRegisterWindowMessage registration;
    std::map<int64_t, ResourceHandle> canvases;
    std::vector<WindowDescriptor> windows;
};

UnitState& State() {
    static UnitState* const state = new UnitState;
    return *state;
}

// The payload as it went over the link, written again by its codec.
std::string PayloadOf(const Message& message) {
    const MessageCodec* codec = FindMessageCodec(static_cast<int32_t>(message.module), message.id);
    if (codec == nullptr || codec->writer == nullptr) {
        return "-";
    }
    MemoryStream bytes;
    codec->writer(message, bytes);
    return bytes.WritePosition() > 0 ? qp::testing::HexText(bytes.Buffer(), bytes.WritePosition()) : "-";
}

int32_t UnitModulesTask(int32_t) {
    Mailbox mailbox;
    {
        DirectoryClient directory(DirectoryAddressOf({}));
        for (const uint32_t module : kServed) {
            (void)directory.DirectoryRegisterComponent(module, kProviderPriority, MailboxAddress(mailbox), {1, 0, 0});
        }
    }
    ServeMailbox(mailbox, [](const Message& message) {
        UnitState& state = State();
        std::lock_guard lock(state.mutex);
        if (const auto* registration = dynamic_cast<const WSRegisterWindowMessage*>(&message)) {
            state.registration.WindowType = registration->WindowType;
            state.registration.MinSize = registration->MinSize;
            state.registration.MaxSize = registration->MaxSize;
            state.registration.NumColors = registration->NumColors;
            state.registration.Owner = registration->Owner;
            state.registered = true;
        }
        state.received.push_back(std::to_string(message.module) + " " + std::to_string(message.id) + " " +
                                 PayloadOf(message));
    });
    return 0;
}

void Install() {
    SetTaskEntry(kDataSearchTask, UnitModulesTask);
    // The rows of every module whose messages cross the link here.
    ModuleCodecAnchor<kWSModule>();
    ModuleCodecAnchor<kWFModule>();
    ModuleCodecAnchor<kALModule>();
    ModuleCodecAnchor<kEGModule>();
    ModuleCodecAnchor<kGMModule>();
    ModuleCodecAnchor<kKYModule>();
}

std::string Owner() {
    UnitState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.registered) {
        return "none";
    }
    const WSRegisterWindowMessage& r = state.registration;
    return "ok " + std::to_string(r.WindowType.WindowFamily) + " " + std::to_string(r.WindowType.Project) + " " +
           std::to_string(r.WindowType.ProjectWindowType) + " " + std::to_string(r.MinSize.x) + " " +
           std::to_string(r.MinSize.y) + " " + std::to_string(r.MaxSize.x) + " " + std::to_string(r.MaxSize.y) +
           " " + std::to_string(r.NumColors);
}

std::string Next(int64_t ms) {
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        {
            UnitState& state = State();
            std::lock_guard lock(state.mutex);
            if (!state.received.empty()) {
                std::string line = "ok " + state.received.front();
                state.received.erase(state.received.begin());
                return line;
            }
        }
        if (platform::TickDiff(platform::GetTickCount(), start) >= static_cast<uint32_t>(ms)) {
            return "fail";
        }
        platform::SleepMs(5);
    }
}

// The control pumps its events only when its test lets it: the wait is long.
constexpr int32_t kCreateWaitMs = 30000;

std::string Create(const std::vector<int64_t>& n) {
    CountedPtr<WFCreateWindowRequest> request = CountedNew<WFCreateWindowRequest>();
    MessageAddress owner;
    {
        UnitState& state = State();
        std::lock_guard lock(state.mutex);
        if (!state.registered) {
            return "fail none";
        }
        owner = state.registration.Owner;
        ResourceHandle& canvas = state.canvases[n[0]];
        if (canvas.IsEmpty() && RMRegisterResource(CountedNew<UnitCanvas>(), canvas) != 0) {
            return "fail canvas";
        }
        request->Canvas = canvas;
    }
    request->WindowType = {static_cast<uint32_t>(n[1]), static_cast<uint32_t>(n[2]), static_cast<uint32_t>(n[3])};
    request->UpperLeft = {static_cast<int16_t>(n[4]), static_cast<int16_t>(n[5])};
    request->Size = {static_cast<int16_t>(n[6]), static_cast<int16_t>(n[7])};
    request->Creator = owner;
    Mailbox mailbox;
    CountedPtr<WFCreateWindowReply> reply;
    const int32_t result = SyncCallFor(mailbox, owner, std::move(request), reply, kCreateWaitMs);
    if (result != 0) {
        return "fail " + std::to_string(result);
    }
    UnitState& state = State();
    std::lock_guard lock(state.mutex);
    state.windows.push_back(reply->Window);
    return "ok " + std::to_string(reply->Status) + " " + std::to_string(state.windows.size() - 1);
}

bool Command(const std::vector<std::string>& w, std::string& reply) {
    std::vector<int64_t> n;
    for (size_t i = 1; i < w.size(); ++i) {
        n.push_back(std::stoll(w[i], nullptr, 0));
    }
    const auto window = [&]() -> WindowDescriptor* {
        UnitState& state = State();
        return !n.empty() && n[0] >= 0 && static_cast<size_t>(n[0]) < state.windows.size()
                   ? &state.windows[static_cast<size_t>(n[0])]
                   : nullptr;
    };
    if (w[0] == "owner") {
        reply = Owner();
    } else if (w[0] == "next" && n.size() == 1) {
        reply = Next(n[0]);
    } else if (w[0] == "create" && n.size() == 8) {
        reply = Create(n);
    } else if (w[0] == "command" && n.size() == 2) {
        CountedPtr<WFWindowCommandMessage> message = CountedNew<WFWindowCommandMessage>();
        MessageAddress owner;
        {
            std::lock_guard lock(State().mutex);
            const WindowDescriptor* d = window();
            if (d == nullptr) {
                reply = "fail";
                return true;
            }
            message->Window = *d;
            owner = d->Address.Owner;
        }
        message->WindowCommand = static_cast<uint32_t>(n[1]);
        reply = "ok " + std::to_string(MessagePost(owner, message, kRequestTimeoutMs));
    } else if (w[0] == "drop" && n.size() == 1) {
        std::lock_guard lock(State().mutex);
        WindowDescriptor* d = window();
        if (d == nullptr) {
            reply = "fail";
            return true;
        }
        *d = WindowDescriptor{};
        reply = "ok";
    } else {
        return false;
    }
    return true;
}

}  // namespace
}  // namespace qp

int main() {
    return qp::testhost::RunTestHost({.install = qp::Install, .command = qp::Command});
}
