// What the control's tests share: the module loaded once per test program with
// its files in a temporary folder, a control with a client site, a sink that
// records every event, and a pump that runs posted window messages until a
// condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "control/automation/quillane_ctrl.h"
#include "platform/automation/dispatch.h"
#include "platform/gdi/bitmap.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_host/test_host_process.h"

namespace qp::testing {

struct RecordedEvent {
    platform::DispId id;
    std::vector<platform::Variant> args;
};

class RecordingSink final : public platform::IEventSink {
public:
    void Invoke(platform::DispId id, std::span<platform::Variant> args) override {
        events.push_back({id, std::vector<platform::Variant>(args.begin(), args.end())});
    }
    std::vector<RecordedEvent> events;
};

// Releases the control at its end.
struct ControlRef {
    ControlRef();
    ~ControlRef();
    ControlRef(const ControlRef&) = delete;
    ControlRef& operator=(const ControlRef&) = delete;
    CQuillaneCtrl* operator->() const { return control; }
    CQuillaneCtrl& operator*() const { return *control; }

    CQuillaneCtrl* control;
    RecordingSink sink;
    platform::IOleClientSite site;
    uint32_t cookie = 0;
    // Connects the sink and sets the site.
    void Attach();
    // Attach, then waits until this host's data store, file manager, map
    // database and data search have registered: until then the data store
    // has not read its log and refuses every write.
    void AttachWhenServed();
};

// Dispatches posted window messages until `done` or the limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Adds a host that nobody serves to the control's host table and selects it.
void SelectUnservedHost(ControlRef& control);
// Links the control with a test host over TCP and selects that host, once
// each of the two routes the other.
void SelectLinkedHost(ControlRef& control, testhost::TestHostProcess& host);
// The status of `call` once the module that it asks has registered on the
// selected host (until then it answers 10000); 10000 after about 10 s.
[[nodiscard]] int32_t StatusOnceServed(const std::function<int32_t()>& call);
// Selects this host again, ends the links and lets the test host go.
void LeaveLinkedHost(ControlRef& control, testhost::TestHostProcess& host);

// Returns once the file manager has noticed every change of its devices made
// so far (a card taken out, another host file named, another library list)
// and the map database has done every rescan and category scan that those
// changes and earlier calls asked of it; false when that took more than about
// 30 s. A test that counts on a quiet database starts with it, and a test that
// changed the devices ends with it, so that no late rescan reaches the next.
[[nodiscard]] bool SettleMapDatabase();

// While it lives, one map file is the control's only map library (the list
// the map database reads names it alone); at its end the list is empty again.
class OnlyMapFile {
public:
    explicit OnlyMapFile(const std::string& map_file);
    ~OnlyMapFile();
    OnlyMapFile(const OnlyMapFile&) = delete;
    OnlyMapFile& operator=(const OnlyMapFile&) = delete;
    // Whether the map database opened the file as its one library.
    bool Opened() const { return opened_; }

private:
    testsupport::TempDir dir_;
    bool opened_ = false;
};

// A frame's box in map units, drawn around its middle.
struct FrameBox {
    int32_t min_y, min_x, max_y, max_x;
};

// The control draws the box on a canvas the picture's size and copies it
// into the picture; false when the frame was aborted or did not end in 30 s.
[[nodiscard]] bool DrawFrameInto(ControlRef& control, const FrameBox& box, platform::Bitmap& picture);

}  // namespace qp::testing
