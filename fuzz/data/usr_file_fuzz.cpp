// Any bytes as a ".usr" file loaded through the control into the document: the
// load ends with its done event, the document either holds what the store took
// (each record under its own number) or is left as it was with the error told,
// and the store is empty again.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/check.h"
#include "fuzz/scratch_file.h"
#include "platform/window/window.h"
#include "program/data/tests/document_name_probe.h"
#include "program/data/tests/usr_control.h"

namespace {

class Errors : public ktv::GPSDataObserver {
public:
    void FileError(const std::string&) override { ++count; }
    int count = 0;
};

struct Harness {
    ktv::usrtest::Control control;
    ktv::usrtest::RecordingProgress progress;
    ktv::ControlUsrFiles files{*control, progress, ktv::usrtest::Firmware::Get().Folder() + "/working"};
    Harness() {
        qpfuzz::Check(control.served);
        control.files = &files;
    }
};

Harness& TheHarness() {
    // Kept for the process: the firmware's stop at exit takes the control too.
    static Harness* const harness = new Harness;
    return *harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness& h = TheHarness();
    // The progress of this load only: what earlier inputs showed would pile
    // up for the whole campaign.
    h.progress.values.clear();
    const std::string& path = qpfuzz::ScratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ktv::GPSData document;
    Errors errors;
    document.Subscribe(&errors);
    document.usr_files = &h.files;
    document.AddWaypoint(900, 1, 2, 0, "KEEP", 0, platform::Date{}, 0);
    ktv::DocumentNameProbe::Name(document, "before.usr");
    document.SetDirty(true);
    int read = 0;
    h.files.LoadEnded = [&read](const std::string&, bool whole) { read += whole ? 1 : -1; };
    h.files.Load(document, path);
    qpfuzz::Check(ktv::usrtest::PumpUntil([&] { return !h.files.Busy(); }));
    // The done event can run before the window messages that told of the
    // load's last notices: they run now, so that nothing of this input is
    // left queued and everything it allocated is freed before it returns.
    while (platform::DispatchPostedMessages() > 0) {
    }
    // The load never names the document: the documents' home does, once
    // it is told the load read the file.
    qpfuzz::Check(document.FileName() == "before.usr");
    if (errors.count > 0) {
        qpfuzz::Check(read <= 0 && document.Dirty() && document.Waypoint(900) != nullptr);
    } else {
        qpfuzz::Check(read == 1 && !document.Dirty() && document.Waypoint(900) == nullptr);
    }
    h.files.LoadEnded = nullptr;
    for (const auto& [number, waypoint] : document.Waypoints().Entries()) {
        qpfuzz::Check(waypoint->WptIndex() == number && document.Waypoint(number) == waypoint.get());
    }
    for (const auto& [number, route] : document.Routes().Entries()) {
        qpfuzz::Check(route->RteIndex() == number && document.Route(number) == route.get());
    }
    int16_t n = -1;
    qpfuzz::Check(h.control->DSGetNumWaypoints(&n) == 0 && n == 0);
    qpfuzz::Check(h.control->DSGetNumRoutes(&n) == 0 && n == 0);
    qpfuzz::Check(h.control->DSGetNumIcons(&n) == 0 && n == 0);
    qpfuzz::Check(h.control->DSGetNumTrails(&n) == 0 && n == 0);
    qpfuzz::Check(!h.progress.visible);
    document.Unsubscribe(&errors);
    return 0;
}
