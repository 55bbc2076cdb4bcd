// ".usr" files go through the control: its data search task reads and writes
// the user-data stream on device slot 2 of its file manager, and the document
// exchanges its records with the control's local data store around that. A
// load copies the user's file to a working copy made for it, asks the control
// to load that into the store and, when the control is done, copies the store
// into the document and empties the store. A save fills the empty store from
// the document, asks the control to write it into a new, empty working copy
// and, when the control is done, empties the store and copies the working copy
// over the target. Both report progress in a small progress window. Every field of
// every record goes from the file into the document and back: a waypoint's
// comment is its second text in the store, which the control's waypoint
// interface carries beside its dispatch interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "control/automation/quillane_interface.h"
#include "program/data/dates.h"
#include "program/data/file_access.h"
#include "program/data/gps_data.h"
#include "program/data/working_copies.h"

namespace ktv {

// The progress window of a load or save ("File Information").
class UsrProgress {
public:
    virtual ~UsrProgress() = default;
    virtual void Show() = 0;
    // The bar and its text, p followed by "%".
    virtual void SetValue(int16_t p) = 0;
    // Lets pending window messages run once.
    virtual void RunMessageLoop() = 0;
    virtual void Hide() = 0;
};

// The stored waypoint symbol as the document's symbol: the old symbol numbers
// below 10000 are translated (waypoints only), then 10000 is taken off.
[[nodiscard]] int32_t DocumentWaypointSymbol(int32_t stored);
// A control progress percentage as the window shows it: half, rounded.
[[nodiscard]] int16_t ControlProgress(int16_t PercentDone);
// The message for a failed copy of the working file over `target`: the
// first line by the system error of the copy (disk full, access denied, any
// other; none for a limit on the size of files), then the file and the cause,
// a full or read-only disk named by the folder of the file written.
[[nodiscard]] std::string CopyErrorText(const FileWrite& write, const std::string& target);

// A name or comment as a record of a file or a unit holds it: at most
// CutTexts::kStoredTextLimit bytes, cut before the first character that does
// not fit whole, never inside one.
[[nodiscard]] std::string StoredText(const std::string& text);
// The characters of a text (UTF-8): its bytes that start one.
[[nodiscard]] size_t CharacterCount(std::string_view text);

// The names and comments that are cut as they are written into a file or
// sent to a unit: a record there holds at most kStoredTextLimit bytes of
// each, and a longer one keeps the whole characters that fit (StoredText).
class CutTexts {
public:
    static const size_t kStoredTextLimit;
    static constexpr size_t kListed = 10;

    // Notes `text` when it is longer than a record holds: it is `what` ("name",
    // "comment") of the record `kind` number `number` (as the lists count),
    // called `name`.
    void Check(const std::string& text, const char* what, const char* kind, int32_t number,
               const std::string& name);
    void Clear();
    [[nodiscard]] bool Empty() const { return count_ == 0; }
    // One message for them all: `holder` ("The file x.usr", "The unit"),
    // `done` ("saved", "sent"), the first kListed by record, their length and
    // what was kept, in characters, then how many more.
    [[nodiscard]] std::string Text(const std::string& holder, const std::string& done) const;

private:
    std::vector<std::string> listed_;
    size_t count_ = 0;
};

// Points per trail section read from or written into the store.
inline constexpr int32_t kUsrTrailSection = 512;
// The data types of every load and save: waypoints, routes, icons, trails.
inline constexpr int16_t kUsrAllDataTypes = 15;
// The file manager's single-file device.
inline constexpr int16_t kUsrDevice = 2;

class ControlUsrFiles : public UsrFiles, public QuillaneTimeMethods {
public:
    // The working copies of loads and saves lie in `working_folder`, the
    // program's own (WorkingCopies), never in a folder the user keeps files
    // in; a name the user gives that leads there is refused.
    ControlUsrFiles(qp::IQuillane& control, UsrProgress& progress, std::string working_folder);

    // UsrFiles, from the document's OpenFile and SaveFile.
    void OpenUsrFile(GPSData& document, const std::string& file) override;
    void SaveUsrFile(GPSData& document, const std::string& file) override;

    // Starts the load of `file` into the document. The document keeps its
    // data until the control has read the whole file, and keeps them when
    // the load is refused or fails; LoadEnded tells which.
    void Load(GPSData& document, const std::string& file);
    // Called once the target of a save holds the file (the drive may then be
    // ejected).
    std::function<void(const std::string& target)> Saved;
    // Called once a load that the control took has ended: `loaded` when the
    // file replaced the document's name and data, else after the message
    // that says why it did not.
    std::function<void(const std::string& file, bool loaded)> LoadEnded;

    // The control's four events, as the main window hands them on.
    void DRLoadUserDataUpdate(int16_t PercentDone);
    void DRLoadUserDataDone(int32_t Error);
    void DRSaveUserDataUpdate(int16_t PercentDone);
    void DRSaveUserDataDone(int32_t Error);

    // A load or a save runs until its done event.
    [[nodiscard]] bool Busy() const { return document_ != nullptr; }

    // QuillaneTimeMethods, through the control.
    void JulianToTime(int32_t JulianTime, int16_t& Year, int16_t& Month, int16_t& Day, int16_t& Hour, int16_t& Minute,
                      int16_t& Second) override;
    void TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute, int16_t Second,
                      int32_t& JulianTime) override;

private:
    enum class Running { None, Load, Save };

    [[nodiscard]] bool Refused(GPSData& document);
    void SetProgress(int16_t p);
    void EmptyStore();
    // False, with a trace, when the control keeps another host current: its
    // data store is not the program's.
    bool SelectOwnHost();
    void AskFullWaypoints();
    // Reads the store's capacities and counts after a load; whether all came.
    [[nodiscard]] bool ReadStoreSizes();
    void Finish();

    // The store into the document.
    void ShowAllGPSData(GPSData& document);
    void GetUserWaypoint(GPSData& document, int16_t i);
    void GetUserRoute(GPSData& document, int16_t i);
    void GetUserIcon(GPSData& document, int16_t i);
    void GetUserTrail(GPSData& document, int16_t i);

    // The document into the store; records the store refused are counted.
    void SetAllUserData(const GPSData& document);
    void SetUserWaypoint(const WaypointObject& waypoint);
    void SetUserRoute(const RouteObject& route);
    void SetUserIcon(const IconObject& icon);
    void SetUserTrail(const TrailObject& trail);
    // Counts a record of the kind that the store refused with the status.
    void CountRefused(int kind, int32_t status);
    [[nodiscard]] std::string RefusedText() const;
    // What the store took of a damaged file before the damage, for its
    // message; empty when nothing.
    [[nodiscard]] std::string ReadBeforeDamageText();

    qp::IQuillane& control_;
    // The control's whole waypoints while the store is read or filled.
    platform::ComPtr<qp::IQuillaneWaypoints> full_waypoints_;
    UsrProgress& progress_;
    WorkingCopies copies_;
    // The working copy of the load or save under way, made for it alone.
    std::string working_file_;
    struct StoreSizes {
        int16_t waypoints = 0;
        int16_t routes = 0;
        int16_t per_route = 0;
        int16_t icons = 0;
        int16_t trails = 0;
        int16_t n_waypoints = 0;
        int16_t n_routes = 0;
        int16_t n_icons = 0;
        int16_t n_trails = 0;
    };
    StoreSizes sizes_;
    // Records of the loaded file the store held but could not give.
    int32_t unread_ = 0;
    // The waypoints and routes whose names the unit's name filter changed as
    // the load read them, by number in the order read, and how many of those
    // names were numbered to keep them apart from another's.
    std::vector<int16_t> renamed_waypoints_;
    std::vector<int16_t> renamed_routes_;
    int32_t numbered_apart_ = 0;
    GPSData* document_ = nullptr;
    Running running_ = Running::None;
    std::string target_;
    // Document waypoint numbers and the numbers the store gave them.
    std::map<int16_t, int16_t> store_numbers_;
    int32_t refused_[4] = {0, 0, 0, 0};
    // The names and comments that the file holds cut.
    CutTexts cut_;
    // A record was refused because the store's own file could not be written.
    bool log_refused_ = false;
};

}  // namespace ktv
