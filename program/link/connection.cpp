#include "program/link/connection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "control/runtime/messaging/kernel_result.h"
#include "program/data/gps_data.h"
#include "program/data/text_functions.h"
#include "program/link/host_bracket.h"

namespace ktv {

namespace {

// Ports a connect attempt tries at most: the chosen one and three more. A scan
// that begins above port 4 never meets its start port again, so the count,
// not the start port, is what ends it.
constexpr int kPortsPerAttempt = 4;

constexpr const char* kCrLf = "\r\n";

float VersionOf(int32_t major, int32_t minor) {
    return static_cast<float>(major) + static_cast<float>(minor) / 100.0F;
}

}  // namespace

bool UnitUnreachable(int32_t status) {
    // A host that is gone has no mailboxes left to take a call.
    return status == qp::kResultNoSuchMailbox || status == qp::kResultTimedOut || status == qp::kResultHostLost ||
           status == qp::kResultHostNotReachable;
}

bool Connection::Ok(int32_t status) {
    if (UnitUnreachable(status)) {
        unit_unreachable_ = true;
    }
    return status == 0;
}

bool Connection::LostUnitAnswered() {
    return LostHostAnswered(RemoteHostHandle);
}

bool Connection::LostHostAnswered(int16_t host) {
    if (!unit_unreachable_) {
        return false;
    }
    unit_unreachable_ = false;
    // A unit that does not answer within a call's time is as good as gone:
    // waiting on would cost that time for every record left. The other units
    // keep their links.
    const bool was_unit = host == RemoteHostHandle && link_up_;
    LetGoOfUnit(host);
    events_.UnitLost();
    if (was_unit) {
        events_.ConnectedStatusChanged();
        AskTheNextUnit();
    }
    return true;
}

bool Connection::NoUnit() {
    if (Linked()) {
        return false;
    }
    events_.UnitLost();
    return true;
}

void Connection::LetTheUnitGo() {
    link_up_ = false;
    linked_units_.clear();
    control_.NetworkDisconnect();
    // Forgetting the hosts alone would keep their links, over which a unit
    // announces itself again at once, and a serial line left open after its
    // unit went keeps the next connect attempt from opening it afresh.
    control_.CloseLinks();
    open_com_port_ = 0;
    unit_com_port_ = 0;
    ConnectionIsWendle = false;
}

void Connection::LetGoOfUnit(int16_t host) {
    if (host == LocalHostHandle) {
        return;
    }
    int16_t com_port = 0;
    const auto found = std::find_if(linked_units_.begin(), linked_units_.end(),
                                    [&](const LinkedUnit& unit) { return unit.host == host; });
    if (found != linked_units_.end()) {
        com_port = found->com_port;
        linked_units_.erase(found);
    }
    // Its own link only, as Disconnect closes them all (see LetTheUnitGo);
    // its serial line also when its host is gone already.
    control_.CloseHostLink(host);
    if (com_port != 0) {
        control_.NetworkRemoveComPort(com_port);
        if (open_com_port_ == com_port) {
            open_com_port_ = 0;
        }
    }
    if (host != RemoteHostHandle) {
        return;
    }
    ConnectionIsWendle = false;
    if (linked_units_.empty()) {
        link_up_ = false;
        unit_com_port_ = 0;
        return;
    }
    // The unit linked last of those left is the program's unit now.
    RemoteHostHandle = linked_units_.back().host;
    unit_com_port_ = linked_units_.back().com_port;
}

void Connection::AskTheNextUnit() {
    // What the unit that took the lost one's place is, as when it came in.
    if (link_up_) {
        GetProductInformation();
        GetProductName();
    }
}

Connection::Connection(LinkControl& control, LinkView& view, ConnectionEvents& events, const GPSData* data)
    : control_(control), view_(view), events_(events), data_(data) {}

int16_t Connection::ComPort() const {
    return com_port_number_ >= 1 && com_port_number_ <= 8 ? com_port_number_ : 1;
}

int32_t Connection::BaudRate() const {
    const int32_t rate = kBaudRates[baud_index_];
    return rate == 0 ? 115200 : rate;
}

void Connection::SetBaudRate(int32_t value) {
    // Index 0 is left out of the search: the slowest rate is never chosen.
    for (int16_t i = 1; i <= 7; ++i) {
        if (kBaudRates[i] == value) {
            baud_index_ = i;
            return;
        }
    }
}

int32_t Connection::NextBaudRate() const {
    return baud_index_ + 1 < 7 ? kBaudRates[baud_index_ + 1] : kBaudRates[2];
}

int16_t Connection::NextComPort() const {
    const int16_t next = static_cast<int16_t>(ComPort() + 1);
    return next == 5 ? int16_t{1} : next;
}

void Connection::RequestUpdates() {
    LocalHostHandle = control_.GetCurrentHost();
    control_.CPRequestNewComponentUpdate();
    control_.NWRequestNewHostUpdate();
    control_.NWRequestHostRemovedUpdate();
}

bool Connection::Connect() {
    if (scan_start_baud_rate_ == 0) {
        scan_start_baud_rate_ = BaudRate();
    }
    if (scan_start_port_ == 0) {
        scan_start_port_ = ComPort();
        open_count_ = 0;
    }
    if (ReleaseComPort()) {
        ++open_count_;
        return true;
    }
    return ScanComPorts();
}

bool Connection::ScanComPorts() {
    for (int tried = 1; tried < kPortsPerAttempt; ++tried) {
        const int16_t port = NextComPort();
        if (port == scan_start_port_ || !AutoSelectComPort) {
            break;
        }
        SetComPort(port);
        SetBaudRate(scan_start_baud_rate_);
        if (ReleaseComPort()) {
            ++open_count_;
            return true;
        }
    }
    std::string message;
    if (open_count_ != 0) {
        message = std::string("Unable to connect to unit.") + kCrLf +
                  "Make sure the unit is set to no parity and 8 data bits, that NMEA and DGPS are turned off," + kCrLf +
                  "and then try again. If you still have problems, verify that the COM port and software are "
                  "installed properly.";
    } else if (AutoSelectComPort) {
        message = "Unable to open any COM port. Make sure no other program is using your COM port(s).";
    } else {
        message =
            "Unable to open the selected COM port. Check the COM port number and make sure no other program is using "
            "that COM port.";
    }
    view_.StatusText("Unable to connect to unit");
    events_.ConnectedStatusChanged();
    view_.MessageBox(message, 16, "Communications Error");
    SetBaudRate(NextBaudRate());
    scan_start_port_ = 0;
    return false;
}

// The port step: frees the port and starts the serial link on it again,
// reporting whether it opened. The watchdog then gives the unit a moment to
// announce itself.
bool Connection::ReleaseComPort() {
    control_.NetworkRemoveComPort(ComPort());
    open_com_port_ = 0;
    if (!control_.OpenComPort(ComPort())) {
        return false;
    }
    open_com_port_ = ComPort();
    view_.SetWatchdog(true);
    return true;
}

void Connection::OpenLPTPort() {
    const int16_t r = control_.FLOpenLptPort(LPTPort());
    if (r == 0) {
        LPTPortOpen = true;
        RemoteHostHandle = LocalHostHandle;
        // The reader's card is the card the user works with now: its panes
        // show, as a unit's do when it links in, and the reader's list is
        // made at once, so that an empty reader says so.
        view_.ShowCardFrames();
        events_.ConnectedStatusChanged();
        FLNewDeviceReady(LocalHostHandle, -1);
        return;
    }
    LPTPortOpen = false;
    if (r == 2) {
        view_.MessageBox(std::string("The parallel port is already open by another program.") + kCrLf +
                             "Please exit other program and try again.",
                         64, "");
    } else if (r == 3) {
        view_.MessageBox(std::string("The parallel port driver is not installed correctly.") + kCrLf +
                             "Please reinstall the application.",
                         16, "");
    }
    events_.ConnectedStatusChanged();
}

void Connection::CloseLPTPort() {
    LPTPortOpen = false;
    control_.FLCloseLptPort();
    // The reader's cards go with its port. The control tells of a card that
    // went only when files went with it: an empty card would stay listed, and
    // Upload Map to it would find no device.
    FLNewDeviceReady(LocalHostHandle, -1);
    events_.ConnectedStatusChanged();
}

void Connection::Disconnect() {
    LetTheUnitGo();
    events_.ConnectedStatusChanged();
}

std::string Connection::LinkName() const {
    return unit_com_port_ != 0 ? "COM" + std::to_string(unit_com_port_) : "TCP/IP";
}

void Connection::GetProductInformation() {
    if (!Linked()) {
        return;
    }
    FetchProductInformation();
}

void Connection::FetchProductInformation() {
    ProductInformationArgs info;
    int16_t count = 0;
    std::vector<int32_t> symbols;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        control_.DSGetMaxWaypoints(&info.NumWpts);
        control_.DSGetMaxRoutes(&info.NumRoutes);
        control_.DSGetMaxTrails(&info.NumTrails);
        control_.DSGetMaxIcons(&info.NumIcons);
        control_.DSGetMaxWaypointsPerRoute(&info.NumWptsPerRoute);
        if (!Ok(control_.WFGetWaypointSymbolsUsed(&count, &symbols))) {
            count = 0;
        }
    }
    if (LostUnitAnswered()) {
        return;
    }
    if (info.NumWpts == 0 || info.NumRoutes == 0 || info.NumTrails == 0 || info.NumIcons == 0 ||
        info.NumWptsPerRoute == 0) {
        events_.WendleError(kUnitCommunicationError);
        return;
    }
    // The unit's count must agree with what it sent, and every number must
    // lie within the bounded symbol range; anything else is unusable.
    if (count <= 0 || static_cast<size_t>(count) != symbols.size()) {
        events_.WendleError(kUnitCommunicationError);
        return;
    }
    int32_t largest = 0;
    for (const int32_t s : symbols) {
        if (s < kUnitSymbolBase || s >= kUnitSymbolBase + kMaxUnitSymbols) {
            events_.WendleError(kUnitCommunicationError);
            return;
        }
        largest = std::max(largest, s);
    }
    info.ValidSymbols.assign(static_cast<size_t>(largest - kUnitSymbolBase + 1), false);
    for (const int32_t s : symbols) {
        info.ValidSymbols[static_cast<size_t>(s - kUnitSymbolBase)] = true;
    }
    info.NumIconSymbols = static_cast<int16_t>(largest - kUnitSymbolBase + 1);
    info.ProductID = 100;
    events_.ProductInformation(info);
}

void Connection::GetProductName() {
    if (!Linked()) {
        return;
    }
    std::string name;
    int32_t major = 0;
    int32_t minor = 0;
    bool read = false;
    {
        // The name is the unit's, so it is asked of the unit's host; the
        // current host is the program's own outside the bracket.
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        read = Ok(control_.TEGetProductInfo(&name, &major, &minor));
    }
    if (LostUnitAnswered()) {
        return;
    }
    if (!read) {
        // Without its version the unit cannot be compared with the software
        // shipped for it: it would be offered an update from "v0".
        events_.WendleError(kUnitCommunicationError);
        return;
    }
    events_.ProductName(name, VersionOf(major, minor));
}

int16_t Connection::CountOnUnit(int32_t (LinkControl::*call)(int16_t*), int16_t not_linked) {
    if (!Linked()) {
        return not_linked;
    }
    int16_t count = 0;
    bool read = false;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        read = Ok((control_.*call)(&count));
    }
    if (LostUnitAnswered()) {
        return not_linked;
    }
    return read ? count : int16_t{0};
}

int16_t Connection::GetLastWaypoint() {
    return CountOnUnit(&LinkControl::DSGetNumWaypoints, data_ != nullptr ? data_->MaxNumGPSWaypoints() : int16_t{0});
}
int16_t Connection::GetLastRoute() {
    return CountOnUnit(&LinkControl::DSGetNumRoutes, data_ != nullptr ? data_->MaxNumGPSRoutes() : int16_t{0});
}
int16_t Connection::GetLastTrail() {
    return CountOnUnit(&LinkControl::DSGetNumTrails, data_ != nullptr ? data_->MaxNumGPSTrails() : int16_t{0});
}
int16_t Connection::GetLastIcon() {
    return CountOnUnit(&LinkControl::DSGetNumIcons, data_ != nullptr ? data_->MaxNumGPSIcons() : int16_t{0});
}

int16_t Connection::SymbolIndexOf(int32_t unit_symbol) {
    if (unit_symbol < kUnitSymbolBase || unit_symbol >= kUnitSymbolBase + kMaxUnitSymbols) {
        return 0;
    }
    return static_cast<int16_t>(unit_symbol - kUnitSymbolBase);
}

void Connection::DeleteAllIcons() {
    if (!Linked()) {
        return;
    }
    UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
    control_.DSDeleteAllIcons();
}

void Connection::SetIcon(int16_t index, bool /*setting_all*/, int32_t x, int32_t y, int16_t symbol) {
    if (NoUnit()) {
        return;
    }
    bool accepted = false;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        accepted = Ok(control_.DSAddIcon(y, x, int32_t{symbol} + kUnitSymbolBase, &index));
    }
    if (LostUnitAnswered()) {
        return;
    }
    events_.IconSent(index, accepted);
}

void Connection::GetIcon(int16_t index) {
    if (NoUnit()) {
        return;
    }
    int32_t mlat = 0;
    int32_t mlon = 0;
    int32_t symbol = 0;
    bool read = false;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        read = Ok(control_.DSGetIcon(index, &mlat, &mlon, &symbol));
    }
    if (LostUnitAnswered()) {
        return;
    }
    if (!read) {
        // What a failed call leaves in the values is no icon of the unit's.
        events_.Icon(-1, 0, 0, 0);
        return;
    }
    events_.Icon(index, SymbolIndexOf(symbol), mlon, mlat);
}

void Connection::GetNumIcons() {
    if (NoUnit()) {
        return;
    }
    int16_t count = 0;
    bool read = false;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        read = Ok(control_.DSGetNumIcons(&count));
    }
    if (LostUnitAnswered()) {
        return;
    }
    events_.NumIcons(read ? std::max<int16_t>(count, 0) : int16_t{0});
}

void Connection::SetNumIcons(int16_t /*unused*/) {
    if (NoUnit()) {
        return;
    }
    events_.NumIconsSent();
}

void Connection::DeleteAllTrails() {
    if (!Linked()) {
        return;
    }
    UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
    control_.DSDeleteAllTrails();
}

float Connection::TrailProgress(int16_t trail, int32_t done, int32_t total) const {
    const int32_t span = int32_t{last_trail_} - first_trail_ + 1;
    if (span <= 0 || total <= 0) {
        return 100.0F;
    }
    const double part = static_cast<double>(trail - first_trail_) + static_cast<double>(done) / total;
    return static_cast<float>(part * 100.0 / span);
}

void Connection::SetTrail(int16_t trail, const std::string& name, bool setting_all,
                          const std::vector<TrailPoint>& points) {
    if (NoUnit()) {
        return;
    }
    // Every status is kept: a trail the unit refused in any part is reported
    // as refused rather than as sent.
    bool accepted = true;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        if (!setting_all) {
            // The unit's trail is replaced, not added to: sections only ever
            // append points, and the data store has no call that empties a
            // trail, so the old trail goes and a new one is made. It takes the
            // lowest free number, which is the old one unless a lower number
            // is free; the number used is the one reported.
            control_.DSDeleteTrail(trail);
        }
        // A refused trail is reported under the caller's number, not the
        // number a failed creation leaves.
        int16_t created = trail;
        accepted = Ok(control_.DSCreateTrail(&created));
        if (accepted) {
            trail = created;
        }
        // A unit trail holds at most a 16-bit count of points.
        const size_t n = std::min<size_t>(points.size(), INT16_MAX);
        accepted = accepted && n == points.size();
        const int16_t size = std::max<int16_t>(static_cast<int16_t>(n), kMinTrailSize);
        if (accepted) {
            accepted = Ok(control_.DSSetMaxTrailSize(trail, size));
        }
        if (accepted) {
            accepted = Ok(control_.DSSetTrailName(trail, name));
        }
        size_t done = 0;
        while (accepted && done < n) {
            const size_t take = std::min<size_t>(n - done, kTrailSectionPoints);
            const std::vector<TrailPoint> section(points.begin() + static_cast<std::ptrdiff_t>(done),
                                                  points.begin() + static_cast<std::ptrdiff_t>(done + take));
            accepted = Ok(control_.DSAddTrailSection(trail, section));
            done += take;
            view_.ProgressMade(TrailProgress(trail, static_cast<int32_t>(done), static_cast<int32_t>(n)));
        }
        if (accepted) {
            accepted = Ok(control_.DSSaveTrail(trail));
        }
    }
    if (LostUnitAnswered()) {
        return;
    }
    events_.TrailSent(trail, accepted);
}

void Connection::GetTrail(int16_t trail, bool getting_all) {
    if (NoUnit()) {
        return;
    }
    std::string name;
    std::vector<TrailPoint> points;
    bool found = false;
    {
        UnitHost unit(control_, RemoteHostHandle, LocalHostHandle);
        int16_t other = 0;
        found = Ok(getting_all ? control_.DSGetTrailNum(trail, &other) : control_.DSGetTrailIndex(trail, &other));
        if (getting_all && found) {
            trail = other;
        }
        int16_t n = 0;
        // A trail whose size or name cannot be read is not read at all.
        found = found && Ok(control_.DSGetNumTrailPoints(trail, &n)) && Ok(control_.DSGetTrailName(trail, &name));
        if (found) {
            n = std::max<int16_t>(n, 0);
            int16_t start = 0;
            while (start < n) {
                const auto want = static_cast<int16_t>(std::min<int>(n - start, kTrailSectionPoints));
                std::vector<TrailPoint> section;
                // A failed or empty section would never advance the read; it
                // ends the trail there. A unit that sends more than it was
                // asked for has its surplus dropped.
                if (!Ok(control_.DSGetTrailSection(trail, start, want, &section)) || section.empty()) {
                    break;
                }
                if (section.size() > static_cast<size_t>(want)) {
                    section.resize(static_cast<size_t>(want));
                }
                points.insert(points.end(), section.begin(), section.end());
                start = static_cast<int16_t>(start + static_cast<int16_t>(section.size()));
                view_.ProgressMade(TrailProgress(trail, start, n));
            }
        }
    }
    if (LostUnitAnswered()) {
        return;
    }
    if (!found) {
        name.clear();
    }
    events_.Trail(trail, name, 0, 0, found, points);
}

void Connection::CPNewComponent(int16_t host, int32_t component, int16_t /*major*/, int16_t /*minor*/) {
    switch (component) {
        case kComponentDirectory:
            data_store_seen_ = false;
            test_seen_ = false;
            break;
        case kDataStore:
            data_store_seen_ = true;
            if (test_seen_) {
                GetProductInformation();
                GetProductName();
            }
            break;
        case kTest:
            test_seen_ = true;
            if (data_store_seen_) {
                GetProductInformation();
                GetProductName();
            }
            break;
        case kStorageDevices: {
            SavedHost saved(control_, host);
            if (!saved.Selected()) {
                break;
            }
            control_.FLRequestFlashFilesChangeUpdate(host);
            control_.FLRequestNewDeviceReadyUpdate(host);
            FLNewDeviceReady(host, -1);
            break;
        }
        default:
            break;
    }
}

void Connection::FLFlashFilesChanged(int16_t request) {
    if (request == 0) {
        view_.RedrawMap(100);
    }
    FLNewDeviceReady(request, -1);
}

std::string Connection::DeviceEntryText(const std::string& name, bool formatted, int32_t size, int32_t used) {
    if (!formatted) {
        return "Unformatted";
    }
    std::string padded = name;
    FixedWidth(padded, 10);
    const double free_mb = (static_cast<double>(size) - static_cast<double>(used)) / 1048576.0;
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", free_mb);
    return padded + " " + number + " MB free";
}

void Connection::RemoveHostDevices(int16_t host) {
    bool removed = true;
    while (removed) {
        removed = false;
        const int count = view_.DeviceCount();
        for (int i = 0; i < count; ++i) {
            if (view_.DeviceKey(i) / 5 == host) {
                view_.RemoveDevice(i);
                removed = true;
                break;
            }
        }
    }
}

void Connection::FLNewDeviceReady(int16_t request, int16_t device) {
    const int selected = view_.SelectedDevice();
    const int32_t reselect = selected >= 0 ? view_.DeviceKey(selected) : int32_t{request} * 5 + device;
    {
        SavedHost saved(control_, request);
        RemoveHostDevices(request);
        int16_t count = 0;
        // A host whose devices cannot be counted offers none; nor does one
        // that is gone, whose calls would count another host's.
        if (!saved.Selected() || control_.FLGetNumDevices(&count) != 0) {
            count = 0;
        }
        // Device numbers are 0 to 4 per host: more would collide with the
        // next host's keys, so a larger count from the unit is cut there.
        count = std::clamp<int16_t>(count, 0, 5);
        // The program's own card slot is the reader on the parallel port:
        // closed, it offers no card, even while the control has not yet
        // found its card gone.
        if (request == LocalHostHandle && !LPTPortOpen) {
            count = 0;
        }
        for (int16_t i = 0; i < count; ++i) {
            LinkControl::DeviceStatus status;
            if (control_.FLGetDeviceStatus(i, &status) != 0 || status.FlashDeviceType != kCardSlotDevice) {
                continue;
            }
            std::string name;
            // A card whose name cannot be read is listed without one.
            if (control_.FLGetDeviceName(i, &name) != 0) {
                name.clear();
            }
            if (!status.Ready) {
                continue;
            }
            view_.AddDevice(DeviceEntryText(name, status.Formatted, status.DeviceSize, status.BytesUsed),
                            int32_t{request} * 5 + i);
        }
    }
    view_.ClearFiles();
    const int count = view_.DeviceCount();
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (view_.DeviceKey(i) == reselect) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        view_.SelectDevice(found);
    } else {
        view_.DevicesClick();
    }
    view_.EnableButtons();
    if (LPTPortOpen && request == LocalHostHandle && !HostHasCard(LocalHostHandle)) {
        view_.StatusText("No MMC card in the card reader");
    }
}

bool Connection::HostHasCard(int16_t host) {
    const int count = view_.DeviceCount();
    for (int i = 0; i < count; ++i) {
        if (view_.DeviceKey(i) / 5 == host) {
            return true;
        }
    }
    return false;
}

void Connection::NWNewHost(int16_t host) {
    RemoteHostHandle = host;
    view_.SetWatchdog(false);
    data_store_seen_ = false;
    test_seen_ = false;
    ConnectionIsWendle = false;
    link_up_ = true;
    // The port a connect attempt opened is the new unit's unless a unit that
    // came before holds it.
    const bool held = std::any_of(linked_units_.begin(), linked_units_.end(),
                                  [&](const LinkedUnit& unit) { return unit.com_port == open_com_port_; });
    unit_com_port_ = held ? int16_t{0} : open_com_port_;
    std::erase_if(linked_units_, [&](const LinkedUnit& unit) { return unit.host == host; });
    linked_units_.push_back({host, unit_com_port_});
    view_.ShowCardFrames();
    events_.ConnectedStatusChanged();
}

void Connection::NWHostRemoved(int16_t host) {
    // Only the unit's own host takes the link down with it; another host's
    // going leaves the unit and its serial link alone.
    const bool unit_went = host == RemoteHostHandle && link_up_;
    // The unit erases the card file of a writer that went; a unit that went
    // has it erased when it starts again. The write ends as a lost link; one
    // on another host's card goes on.
    const bool card_host_went = card_file_open_ && host == card_file_host_ && host != LocalHostHandle;
    if (card_host_went) {
        card_file_open_ = false;
    }
    const bool other_card_written = card_file_open_ && card_file_host_ != host;
    // Let go as Disconnect lets go of all: its own link closed, so that its
    // serial line opens afresh at the next Connect.
    LetGoOfUnit(host);
    if (host == RemoteHostHandle) {
        RemoteHostHandle = LocalHostHandle;
    }
    RemoveHostDevices(host);
    view_.ClearFiles();
    view_.DevicesClick();
    if (card_host_went || (unit_went && !other_card_written)) {
        events_.UnitLost();
    }
    events_.ConnectedStatusChanged();
    if (unit_went) {
        AskTheNextUnit();
    }
}

void Connection::WatchdogTimer() {
    view_.SetWatchdog(false);
    if (!Connected()) {
        control_.NetworkRemoveComPort(ComPort());
        open_com_port_ = 0;
        view_.StatusText("Com" + std::to_string(ComPort()) + " - Trying " + std::to_string(BaudRate()) + " baud");
    }
}

}  // namespace ktv
