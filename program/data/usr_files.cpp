// ".usr" files through the control's data store and data search task.
#include "program/data/usr_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "control/runtime/text/cell_string.h"
#include "control/search/user_data_stream.h"
#include "platform/conversions/numbers.h"
#include "program/data/debug_trace.h"
#include "program/data/file_access.h"
#include "program/data/files_and_drives.h"

namespace ktv {
namespace {

// The system errors of a copy that the messages tell apart.
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorDiskFull = 112;
constexpr int kErrorOther = 31;
constexpr int kErrorFileTooLarge = 223;

// The store's status for a record that its own file refused to take (a full
// disk, a file-size limit, an I/O error), as against a record beyond the
// store's capacity.
constexpr int32_t kStoreLogWriteFailed = 6;

// The load's result when the store's own file refused what it took.
constexpr int32_t kLoadStoreWriteFailed = 4;

// Why a file could not be opened or saved (`done`) when the store's own file
// would not take its records. The control does not say why; a limit on the
// size of files that this program runs under is named, as the likely cause
// that the user would otherwise not see.
std::string StoreFileText(const std::string& name, const std::string& done) {
    std::string text = "The file " + name + " could not be " + done + ": the control's data store cannot write its file";
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        text += "; this program may write no file larger than " + std::to_string(limit.rlim_cur) +
                " bytes (a limit on the size of files)";
    }
    return text + ".";
}

// Why a file could not be opened or saved (`done`) when the control would not
// make its own data store current.
std::string OwnStoreText(const std::string& name, const std::string& done) {
    return "The file " + name + " could not be " + done + ": the control's own data store could not be selected.";
}

// Kinds of the refused-record counts.
enum Kind { kWaypoints, kRoutes, kIcons, kTrails };

platform::Date LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return platform::DateFromParts(
        {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec});
}

int SystemError(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    case EFBIG:
        // A limit on the size of files: the disk may have room.
        return kErrorFileTooLarge;
    default:
        return kErrorOther;
    }
}

// Why the working file did not take what the control wrote into it (the
// control tells only that it failed): the system error of writing one more
// block at its end, as the control's next block would have gone (a full
// disk, a file-size limit, an I/O error), or of opening it; kErrorOther when
// the block goes in.
int WorkingFileError(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return SystemError(errno);
    }
    struct stat written {};
    int error = 0;
    if (fstat(fd, &written) != 0) {
        error = errno;
    } else {
        const std::vector<char> block(8192, 0);
        off_t at = written.st_size;
        for (size_t done = 0; done < block.size() && error == 0;) {
            const ssize_t n = pwrite(fd, block.data() + done, block.size() - done, at);
            if (n < 0 && errno != EINTR) {
                error = errno;
            } else if (n > 0) {
                done += static_cast<size_t>(n);
                at += n;
            }
        }
        if (error == 0 && fsync(fd) != 0) {
            error = errno;
        }
    }
    // The file goes with the failed save, whatever its close says.
    (void)close(fd);
    return error != 0 ? SystemError(error) : kErrorOther;
}

// What kept a copy of the user's file from the working file.
constexpr int kSourceUnreadable = -1;
constexpr int kSourceNoFile = -2;
constexpr int kSourceTooLarge = -3;

// Copies the user's file, open for reading as `in`, into the working copy
// made for the load: 0, kSourceUnreadable when the user's file cannot be
// read, kSourceTooLarge when it holds more than any GPS data file (it may
// have grown since its size was looked at), or the system error of writing
// the working copy. The copy is opened without being created or cut: it is
// the empty file made for this load, and no other.
int CopyToWorkingFile(int in, const std::string& to) {
    const int fd = open(to.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return SystemError(errno);
    }
    int error = 0;
    bool unreadable = false;
    bool too_large = false;
    uint64_t copied = 0;
    std::vector<char> block(1 << 16);
    for (;;) {
        const ssize_t n = read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            unreadable = n < 0;
            break;
        }
        copied += static_cast<uint64_t>(n);
        if (copied > qp::kMostUserDataStreamBytes) {
            too_large = true;
            break;
        }
        error = WriteAllTo(fd, std::string_view(block.data(), static_cast<size_t>(n)));
        if (error != 0) {
            break;
        }
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (too_large) {
        return kSourceTooLarge;
    }
    if (error != 0) {
        return SystemError(error);
    }
    return unreadable ? kSourceUnreadable : 0;
}

// Why a file was not opened when it is larger than any GPS data file.
// Its size is told where it was past the bound when it was looked at (a
// file that grew while it was copied has none to tell).
std::string TooLargeText(const std::string& name, uint64_t size) {
    return "The file " + name + " is larger than any GPS data file (" +
           (size > qp::kMostUserDataStreamBytes ? std::to_string(size) + " bytes; a" : std::string("a")) +
           " GPS data file holds at most " + std::to_string(qp::kMostUserDataStreamBytes) + ").";
}

// Why a file that a user named in the program's working folder was not
// opened or saved (`done`).
std::string InWorkingFolderText(const std::string& name, const std::string& folder, const std::string& done) {
    return "The file " + name + " could not be " + done + ": it lies in the program's working folder " + folder +
           ", which holds only the program's own working copies.";
}

// Why a file could not be opened or saved (`done`) when the program's
// working folder would not take its working copy: the folder is full or
// cannot be written.
std::string WorkingFolderText(const std::string& name, const std::string& folder, int error, const std::string& done) {
    const std::string start = "The file " + name + " could not be " + done + ": ";
    switch (error) {
    case kErrorDiskFull:
        return start + "there is not enough space in the program's working folder " + folder + ".";
    case kErrorAccessDenied:
        return start + "the program's working folder " + folder + " cannot be written.";
    case kErrorFileTooLarge:
        return start + "its working copy in " + folder +
               " is larger than the system lets this program write a file (a limit on the size of files).";
    default:
        return start + "the program's working folder " + folder + " cannot take its working copy.";
    }
}

template <typename T>
bool ArrayValue(const platform::Variant& v, int32_t i, T& out) {
    const platform::SafeArray* a = v.GetArray();
    return a != nullptr && a->Get<T>(a->LowerBound() + i, out);
}

std::unique_ptr<platform::SafeArray> Array(platform::VarType type, const std::vector<int32_t>& values, size_t first,
                                           int32_t count) {
    std::unique_ptr<platform::SafeArray> a = platform::SafeArray::Create(type, 0, count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t value = values[first + static_cast<size_t>(i)];
        if (type == platform::VT_BOOL) {
            (void)a->Put<int16_t>(i, static_cast<int16_t>(value != 0 ? 1 : 0));
        } else {
            (void)a->Put<int32_t>(i, value);
        }
    }
    return a;
}

// A document symbol as the store keeps it, 10000 above. One whose stored
// value would fall outside the unit's range (pasted text may carry any 32-bit
// value) is stored as symbol 0, as reading maps a stored one below the range.
int32_t StoredSymbol(int32_t symbol) {
    constexpr int32_t kBase = 10000;
    if (symbol < 0 || symbol > std::numeric_limits<int32_t>::max() - kBase) {
        return kBase;
    }
    return symbol + kBase;
}

// The first of "name 2", "name 3", ... that is no name in `taken`, its name
// cut to leave room for the number in what a record holds: a form that the
// unit's name filter leaves as it is.
std::string NumberedName(const std::string& name, const std::set<std::string>& taken, size_t limit) {
    for (int n = 2;; ++n) {
        const std::string number = std::to_string(n);
        std::string base = name.substr(0, std::min(name.size(), limit - number.size() - 1));
        base.erase(base.find_last_not_of(' ') + 1);
        std::string numbered = base.empty() ? number : base + " " + number;
        if (!taken.contains(numbered)) {
            return numbered;
        }
    }
}

// Numbers apart the names that a load's filter changed (`renamed`, record
// numbers in the order read) where they are alike the name of another record
// of the kind: one whose name the filter left as it was, or one renamed
// before. A file holds two records that are alike in all but their names as
// one record, so that a save would otherwise lose one of them. How many it
// numbered.
template <typename Record, typename Find, typename Number, typename Name, typename SetName>
int32_t KeepNamesApart(const std::vector<std::shared_ptr<Record>>& records, const std::vector<int16_t>& renamed,
                       Find find, Number number_of, Name name, SetName set_name, size_t limit) {
    std::set<std::string> taken;
    std::set<std::string> held;
    for (const auto& record : records) {
        taken.insert(name(*record));
    }
    const std::set<int16_t> renamed_numbers(renamed.begin(), renamed.end());
    for (const auto& record : records) {
        if (!renamed_numbers.contains(number_of(*record))) {
            held.insert(name(*record));
        }
    }
    int32_t numbered = 0;
    for (const int16_t number : renamed) {
        Record* record = find(number);
        if (record == nullptr) {
            continue;
        }
        if (held.insert(name(*record)).second) {
            continue;
        }
        const std::string apart = NumberedName(name(*record), taken, limit);
        set_name(*record, apart);
        taken.insert(apart);
        held.insert(apart);
        ++numbered;
    }
    return numbered;
}

}  // namespace

int32_t DocumentWaypointSymbol(int32_t stored) {
    if (stored < 10000) {
        switch (stored) {
        case 94:
        case 198:
            stored = 10042;
            break;
        case 95:
        case 199:
            stored = 10043;
            break;
        default:
            stored = 10000;
            break;
        }
    }
    return stored - 10000;
}

int16_t ControlProgress(int16_t PercentDone) {
    return static_cast<int16_t>(platform::RoundHalfEven(static_cast<double>(PercentDone) / 2.0));
}

std::string CopyErrorText(const FileWrite& write, const std::string& target) {
    // The message box's first line as it always was, then which file and why.
    std::string first;
    if (write.refused == EntryKind::Regular) {
        if (write.read_only) {
            first = "Access to this file is denied.";
        } else {
            switch (SystemError(write.error)) {
                case kErrorDiskFull:
                    first = "There is not enough space on the device.";
                    break;
                case kErrorAccessDenied:
                    first = "Access to this file is denied.";
                    break;
                case kErrorFileTooLarge:
                    break;
                default:
                    first = "An error occured has occured during the saving process.";
                    break;
            }
        }
    }
    return (first.empty() ? "" : first + "\r\n") + "The file " + target +
           " could not be saved: " + FileWriteCause(write);
}

const size_t CutTexts::kStoredTextLimit = qp::kCellStringStreamLimit;

namespace {

bool ContinuesCharacter(char c) {
    return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

// The first `n` characters of a text.
std::string FirstCharacters(const std::string& text, size_t n) {
    size_t end = 0;
    for (size_t seen = 0; end < text.size(); ++end) {
        if (!ContinuesCharacter(text[end]) && seen++ == n) {
            break;
        }
    }
    return text.substr(0, end);
}

}  // namespace

size_t CharacterCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !ContinuesCharacter(c); }));
}

std::string StoredText(const std::string& text) {
    size_t keep = std::min(text.size(), CutTexts::kStoredTextLimit);
    while (keep > 0 && keep < text.size() && ContinuesCharacter(text[keep])) {
        --keep;
    }
    return text.substr(0, keep);
}

void CutTexts::Check(const std::string& text, const char* what, const char* kind, int32_t number,
                     const std::string& name) {
    if (text.size() <= kStoredTextLimit) {
        return;
    }
    if (++count_ > kListed) {
        return;
    }
    // The record by its number and the start of its name.
    constexpr size_t kShown = 20;
    const std::string shown = CharacterCount(name) > kShown ? FirstCharacters(name, kShown) + "..." : name;
    listed_.push_back(std::string("the ") + what + " of " + kind + " " + std::to_string(number) + " \"" + shown +
                      "\" (" + std::to_string(CharacterCount(text)) + " characters, " +
                      std::to_string(CharacterCount(StoredText(text))) + " kept)");
}

void CutTexts::Clear() {
    listed_.clear();
    count_ = 0;
}

std::string CutTexts::Text(const std::string& holder, const std::string& done) const {
    std::string text = holder + " holds at most " + std::to_string(kStoredTextLimit) +
                       " bytes of a name or comment (a character takes one to four); these were " + done +
                       " cut to fit:";
    for (const std::string& line : listed_) {
        text += "\r\n" + line;
    }
    if (count_ > listed_.size()) {
        text += "\r\nand " + std::to_string(count_ - listed_.size()) + " more.";
    }
    return text;
}

ControlUsrFiles::ControlUsrFiles(qp::IQuillane& control, UsrProgress& progress, std::string working_folder)
    : control_(control), progress_(progress), copies_(std::move(working_folder)) {}

void ControlUsrFiles::JulianToTime(int32_t JulianTime, int16_t& Year, int16_t& Month, int16_t& Day, int16_t& Hour,
                                   int16_t& Minute, int16_t& Second) {
    control_.JulianToTime(JulianTime, &Year, &Month, &Day, &Hour, &Minute, &Second);
}

void ControlUsrFiles::TimeToJulian(int16_t Year, int16_t Month, int16_t Day, int16_t Hour, int16_t Minute,
                                   int16_t Second, int32_t& JulianTime) {
    control_.TimeToJulian(Year, Month, Day, Hour, Minute, Second, &JulianTime);
}

bool ControlUsrFiles::Refused(GPSData& document) {
    if (!Busy()) {
        return false;
    }
    // A second transfer would share the store, the device and the working
    // file with the running one.
    document.ShowMessage("A GPS data file is still being loaded or saved.\r\nPlease wait until it is done.",
                         "File Error", MessageIcon::Information);
    return true;
}

void ControlUsrFiles::SetProgress(int16_t p) {
    progress_.SetValue(p);
    progress_.RunMessageLoop();
}

bool ControlUsrFiles::SelectOwnHost() {
    // The program's own host is there as long as the control is; the call
    // answers which host is now current, another one when it was not found.
    if (control_.SelectHost(0) != 0) {
        DebugTrace("The control could not select the program's own host for a GPS data file");
        return false;
    }
    return true;
}

void ControlUsrFiles::AskFullWaypoints() {
    // Without the full waypoint calls the plain ones are used, which carry no
    // comment: a failed query leaves none half set.
    if (control_.QueryInterface(qp::IID_IQuillaneWaypoints, full_waypoints_.Out()) != 0) {
        full_waypoints_.Reset();
    }
}

void ControlUsrFiles::EmptyStore() {
    SelectOwnHost();
    control_.DSDeleteAllWaypoints();
    control_.DSDeleteAllRoutes();
    control_.DSDeleteAllIcons();
    control_.DSDeleteAllTrails();
}

void ControlUsrFiles::Finish() {
    control_.FLSetDeviceFilename(kUsrDevice, "");
    copies_.Remove(working_file_);
    working_file_.clear();
    SetProgress(100);
    progress_.Hide();
    document_ = nullptr;
    running_ = Running::None;
}

// ---------------------------------------------------------------------- load

void ControlUsrFiles::OpenUsrFile(GPSData& document, const std::string& file) {
    Load(document, file);
}

void ControlUsrFiles::Load(GPSData& document, const std::string& file) {
    if (Refused(document)) {
        return;
    }
    const std::string name = file;
    if (copies_.Holds(name)) {
        document.RaiseFileError(InWorkingFolderText(name, copies_.Folder(), "opened"));
        return;
    }
    // The user's file is only read: the control works on a copy of it made
    // for this load, so a missing file is not created and a read-only one
    // still loads. Its size is looked at first: a file larger than any GPS
    // data file is refused before anything is copied.
    EntryKind kind = EntryKind::Regular;
    const int in = OpenFileForReading(name, kind);
    struct stat opened {};
    int copy = in < 0 ? (kind == EntryKind::Regular || kind == EntryKind::Missing ? kSourceUnreadable : kSourceNoFile)
               : fstat(in, &opened) != 0                                              ? kSourceUnreadable
               : static_cast<uint64_t>(opened.st_size) > qp::kMostUserDataStreamBytes ? kSourceTooLarge
                                                                                      : 0;
    if (copy == 0) {
        copy = copies_.Make(working_file_);
        copy = copy != 0 ? SystemError(copy) : CopyToWorkingFile(in, working_file_);
    }
    if (in >= 0) {
        (void)close(in);
    }
    if (copy != 0) {
        copies_.Remove(working_file_);
        working_file_.clear();
        progress_.Hide();
        document.RaiseFileError(copy == kSourceUnreadable ? "The file " + name + " could not be opened."
                                : copy == kSourceNoFile   ? NotAFileText(name, kind, "opened")
                                : copy == kSourceTooLarge ? TooLargeText(name, static_cast<uint64_t>(opened.st_size))
                                                          : WorkingFolderText(name, copies_.Folder(), copy, "opened"));
        return;
    }
    if (const std::string left = UnfinishedSaveText(name); !left.empty()) {
        document.ShowMessage(left, "Warning", MessageIcon::Information);
    }
    if (!SelectOwnHost()) {
        copies_.Remove(working_file_);
        working_file_.clear();
        progress_.Hide();
        document.RaiseFileError(OwnStoreText(name, "opened"));
        return;
    }
    document_ = &document;
    running_ = Running::Load;
    target_ = name;
    control_.FLSetDeviceFilename(kUsrDevice, "");
    control_.FLSetDeviceFilename(kUsrDevice, working_file_);
    control_.DRLoadNamedUserData(kUsrAllDataTypes, kUsrDevice, working_file_);
}

void ControlUsrFiles::DRLoadUserDataUpdate(int16_t PercentDone) {
    if (running_ != Running::Load) {
        return;
    }
    progress_.SetValue(ControlProgress(PercentDone));
}

void ControlUsrFiles::DRLoadUserDataDone(int32_t Error) {
    if (running_ != Running::Load) {
        return;
    }
    GPSData& document = *document_;
    // The load's own file: the document is named after it only once it has
    // been read.
    const std::string name = target_;
    const auto ended = [this, &name](bool loaded) {
        if (LoadEnded) {
            LoadEnded(name, loaded);
        }
    };
    if (Error != 0) {
        // The document stays as it was; whatever the store took is dropped,
        // once the message has said what that was.
        const std::string read = Error == 2 ? ReadBeforeDamageText() : std::string();
        EmptyStore();
        Finish();
        document.RaiseFileError(Error == 2 ? "The file " + name + " is damaged or is not a GPS data file." + read
                                : Error == kLoadStoreWriteFailed ? StoreFileText(name, "opened")
                                : Error == 3 ? "The file " + name + " holds more data than the program can keep."
                                             : "The file " + name + " could not be loaded.");
        ended(false);
        return;
    }
    if (!ReadStoreSizes()) {
        EmptyStore();
        Finish();
        document.RaiseFileError("The file " + name +
                                " could not be loaded: the program could not read how many "
                                "records it holds.");
        ended(false);
        return;
    }
    // The load replaces the document's data only now that it has succeeded;
    // its name is the documents' home's to give (LoadEnded).
    document.NewGPSDataFile();
    ShowAllGPSData(document);
    Finish();
    document.SetDirty(false);
    if (unread_ > 0) {
        // What the store held but could not give is not in the document.
        document.ShowMessage(std::to_string(unread_) + (unread_ == 1 ? " record" : " records") + " of the file " +
                                 name + " could not be read and " + (unread_ == 1 ? "was" : "were") + " left out.",
                             "Warning", MessageIcon::Information);
    }
    if (const size_t renamed = renamed_waypoints_.size() + renamed_routes_.size(); renamed > 0) {
        // What the names became is in the document, whose next save writes it.
        std::string text = std::to_string(renamed) + (renamed == 1 ? " name" : " names") + " of the file " + name +
                           (renamed == 1 ? " was" : " were") +
                           " changed as a unit shows names: each word starts with a capital letter, and characters "
                           "outside the printable ASCII range are left out.";
        if (numbered_apart_ > 0) {
            text += "\r\n" + std::to_string(numbered_apart_) + " of them became alike another's and " +
                    (numbered_apart_ == 1 ? "was" : "were") + " numbered to keep their records apart.";
        }
        document.ShowMessage(text, "Warning", MessageIcon::Information);
    }
    ended(true);
}

bool ControlUsrFiles::ReadStoreSizes() {
    SelectOwnHost();
    StoreSizes& z = sizes_;
    z = StoreSizes{};
    // The capacities are the store's limits, always there; without its counts
    // the store's records cannot be read, and a load would show an empty
    // document as if the file held nothing.
    control_.DSGetMaxWaypoints(&z.waypoints);
    control_.DSGetMaxRoutes(&z.routes);
    control_.DSGetMaxWaypointsPerRoute(&z.per_route);
    control_.DSGetMaxIcons(&z.icons);
    control_.DSGetMaxTrails(&z.trails);
    return control_.DSGetNumWaypoints(&z.n_waypoints) == 0 && control_.DSGetNumRoutes(&z.n_routes) == 0 &&
           control_.DSGetNumIcons(&z.n_icons) == 0 && control_.DSGetNumTrails(&z.n_trails) == 0;
}

void ControlUsrFiles::ShowAllGPSData(GPSData& document) {
    AskFullWaypoints();
    const auto count = [](int16_t n, int16_t capacity) -> int16_t {
        // A count the store cannot hold reads no records beyond its capacity.
        return n < 0 ? int16_t{0} : std::min(n, std::max<int16_t>(capacity, 0));
    };
    const StoreSizes z = sizes_;
    unread_ = 0;
    renamed_waypoints_.clear();
    renamed_routes_.clear();
    numbered_apart_ = 0;
    SetProgress(60);
    SelectOwnHost();
    document.StoreCapacities(z.waypoints, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt);
    for (int16_t i = 0, end = count(z.n_waypoints, z.waypoints); i < end; ++i) {
        GetUserWaypoint(document, i);
    }
    SetProgress(65);
    document.StoreCapacities(std::nullopt, z.routes, std::nullopt, std::nullopt, z.per_route,
                             static_cast<int16_t>(static_cast<uint16_t>(z.routes) * static_cast<uint16_t>(z.per_route)),
                             std::nullopt);
    for (int16_t i = 0, end = count(z.n_routes, z.routes); i < end; ++i) {
        GetUserRoute(document, i);
    }
    SetProgress(70);
    document.StoreCapacities(std::nullopt, std::nullopt, std::nullopt, z.icons, std::nullopt, std::nullopt,
                             std::nullopt);
    for (int16_t i = 0, end = count(z.n_icons, z.icons); i < end; ++i) {
        GetUserIcon(document, i);
    }
    SetProgress(75);
    document.StoreCapacities(std::nullopt, std::nullopt, z.trails, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt);
    for (int16_t i = 0, end = count(z.n_trails, z.trails); i < end; ++i) {
        GetUserTrail(document, i);
    }
    full_waypoints_.Reset();
    numbered_apart_ =
        KeepNamesApart(
            document.Waypoints().Records(), renamed_waypoints_, [&](int16_t n) { return document.Waypoint(n); },
            [](const WaypointObject& w) { return w.WptIndex(); }, [](const WaypointObject& w) { return w.WptName(); },
            [](WaypointObject& w, const std::string& text) { w.SetWptName(text); }, CutTexts::kStoredTextLimit) +
        KeepNamesApart(
            document.Routes().Records(), renamed_routes_, [&](int16_t n) { return document.Route(n); },
            [](const RouteObject& r) { return r.RteIndex(); }, [](const RouteObject& r) { return r.RteName(); },
            [](RouteObject& r, const std::string& text) { r.SetRteName(text); }, CutTexts::kStoredTextLimit);
    SetProgress(80);
    EmptyStore();
    SetProgress(90);
}

void ControlUsrFiles::GetUserWaypoint(GPSData& document, int16_t i) {
    SelectOwnHost();
    int16_t number = 0;
    if (control_.DSGetWaypointNum(i, &number) != 0 || number < 0) {
        // A record whose number cannot be read is left out, and counted.
        ++unread_;
        return;
    }
    int32_t lat = 0;
    int32_t lon = 0;
    int32_t altitude = 0;
    int32_t julian = 0;
    int32_t symbol = 0;
    int32_t type = 0;
    platform::BString name;
    platform::BString comment;
    if ((full_waypoints_ ? full_waypoints_->DSGetFullWaypoint(number, &lat, &lon, &altitude, &name, &comment, &julian,
                                                              &symbol, &type)
                         : control_.DSGetWaypoint(number, &lat, &lon, &altitude, &name, &julian, &symbol, &type)) !=
        0) {
        ++unread_;
        return;
    }
    SelectOwnHost();
    platform::Date date{};
    try {
        date = JulianToDate(*this, julian);
    } catch (const platform::OverflowError&) {
        // A time the program's dates cannot hold: the zero date.
    }
    WaypointObject* waypoint =
        document.AddWaypoint(number, lon, lat, altitude, name, DocumentWaypointSymbol(symbol), date, type);
    waypoint->Comment = comment;
    if (waypoint->WptName() != name) {
        renamed_waypoints_.push_back(number);
    }
}

void ControlUsrFiles::GetUserRoute(GPSData& document, int16_t i) {
    SelectOwnHost();
    int16_t number = 0;
    platform::BString name;
    int16_t reverse = 0;
    // A route without its name or direction would be a different route.
    if (control_.DSGetRouteNum(i, &number) != 0 || number < 0 || control_.DSGetRouteName(number, &name) != 0 ||
        control_.DSGetRouteDirection(number, &reverse) != 0) {
        ++unread_;
        return;
    }
    int16_t legs = 0;
    if (control_.DSGetNumRouteLegs(number, &legs) != 0 || legs < 0) {
        legs = 0;
    }
    std::vector<int16_t> list;
    for (int16_t k = 0; k < legs; ++k) {
        int16_t waypoint = 0;
        if (control_.DSGetRouteLeg(number, k, &waypoint) == 0) {
            list.push_back(waypoint);
        }
    }
    // The route keeps the number the store holds it under: legs and routes
    // then name the same records the store does.
    RouteObject* route = document.AddRouteWithCollection(number, name, std::move(list));
    route->Reverse = reverse != 0;
    if (route->RteName() != name) {
        renamed_routes_.push_back(number);
    }
}

void ControlUsrFiles::GetUserIcon(GPSData& document, int16_t i) {
    SelectOwnHost();
    int32_t lat = 0;
    int32_t lon = 0;
    int32_t symbol = 0;
    if (control_.DSGetIcon(i, &lat, &lon, &symbol) != 0) {
        ++unread_;
        return;
    }
    SelectOwnHost();
    // Untranslated, but a symbol below the unit's range (a file may hold any
    // 32-bit value) is symbol 0, as a waypoint's and a linked unit's icon's.
    document.AddWendleIcon(i, symbol < 10000 ? 0 : symbol - 10000, lon, lat);
}

void ControlUsrFiles::GetUserTrail(GPSData& document, int16_t i) {
    SelectOwnHost();
    int16_t number = 0;
    platform::BString name;
    int16_t visible = 1;
    int16_t limit = 0;
    // As a route: a trail without its name or settings is left out, and counted.
    if (control_.DSGetTrailNum(i, &number) != 0 || number < 0 || control_.DSGetTrailName(number, &name) != 0 ||
        control_.DSGetTrailVisible(number, &visible) != 0 || control_.DSGetMaxTrailSize(number, &limit) != 0) {
        ++unread_;
        return;
    }
    int16_t points = 0;
    if (control_.DSGetNumTrailPoints(number, &points) != 0 || points < 0) {
        points = 0;
    }
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    std::vector<int16_t> flags;
    int32_t start = 0;
    while (start <= points - 1) {
        const auto wanted = static_cast<int16_t>(std::min<int32_t>(points - start, kUsrTrailSection));
        int16_t read = 0;
        platform::Variant continuous;
        platform::Variant lat;
        platform::Variant lon;
        if (control_.DSGetTrailSection(number, static_cast<int16_t>(start), wanted, &read, &continuous, &lat, &lon) !=
                0 ||
            read <= 0) {
            // A section that gives no points would be asked for again and again.
            break;
        }
        read = std::min(read, wanted);
        for (int32_t j = 0; j < read; ++j) {
            int16_t flag = 0;
            int32_t mlat = 0;
            int32_t mlon = 0;
            if (!ArrayValue(continuous, j, flag) || !ArrayValue(lat, j, mlat) || !ArrayValue(lon, j, mlon)) {
                break;
            }
            x.push_back(mlon);
            y.push_back(mlat);
            flags.push_back(flag != 0 ? int16_t{1} : int16_t{0});
        }
        start += read;
    }
    TrailObject* trail = document.AddTrail(i, name, 0, 0, x, y, &flags);
    trail->Visible = visible != 0;
    trail->MaxTrailSize = std::max<int16_t>(limit, 0);
}

// ---------------------------------------------------------------------- save

void ControlUsrFiles::SaveUsrFile(GPSData& document, const std::string& file) {
    if (Refused(document)) {
        // The document is still unsaved.
        document.SetDirty(true);
        return;
    }
    if (copies_.Holds(file)) {
        document.SetDirty(true);
        document.ShowMessage(InWorkingFolderText(file, copies_.Folder(), "saved"), "Error",
                             MessageIcon::Critical);
        return;
    }
    // A name that leads to no file of data is refused before anything is
    // written, and before anything could wait on it.
    if (const EntryKind kind = EntryKindOf(file); kind != EntryKind::Regular && kind != EntryKind::Missing) {
        document.SetDirty(true);
        document.ShowMessage(NotAFileText(file, kind, "saved"), "Error", MessageIcon::Critical);
        return;
    }
    progress_.Show();
    progress_.RunMessageLoop();
    if (!SelectOwnHost()) {
        progress_.Hide();
        document.SetDirty(true);
        document.ShowMessage(OwnStoreText(file, "saved"), "Error", MessageIcon::Critical);
        return;
    }
    document_ = &document;
    running_ = Running::Save;
    target_ = file;
    control_.FLSetDeviceFilename(kUsrDevice, "");
    // The control writes into a working copy made for this save, empty.
    if (const int error = copies_.Make(working_file_); error != 0) {
        Finish();
        document.SetDirty(true);
        document.ShowMessage(WorkingFolderText(target_, copies_.Folder(), SystemError(error), "saved"), "Error",
                             MessageIcon::Critical);
        return;
    }
    control_.FLSetDeviceFilename(kUsrDevice, working_file_);
    SetAllUserData(document);
    if (log_refused_) {
        // The file would lack records for a write error, not for the store's
        // limits: the user's file stays as it is.
        EmptyStore();
        Finish();
        document.SetDirty(true);
        document.ShowMessage(StoreFileText(target_, "saved"), "Error", MessageIcon::Critical);
        return;
    }
    int32_t now = 0;
    try {
        now = DateToJulian(*this, LocalNow());
    } catch (const platform::OverflowError&) {
    }
    SelectOwnHost();
    control_.DRSaveNamedUserData(kUsrAllDataTypes, kUsrDevice, target_, now);
}

void ControlUsrFiles::DRSaveUserDataUpdate(int16_t PercentDone) {
    if (running_ != Running::Save) {
        return;
    }
    progress_.SetValue(ControlProgress(PercentDone));
}

void ControlUsrFiles::DRSaveUserDataDone(int32_t Error) {
    if (running_ != Running::Save) {
        return;
    }
    GPSData& document = *document_;
    const std::string target = target_;
    const std::string refused = RefusedText();
    EmptyStore();
    control_.FLSetDeviceFilename(kUsrDevice, "");
    // A failed write leaves the working file incomplete: it never replaces
    // the user's file. The copy goes through to the file the name leads to.
    const FileWrite copy = Error == 0 ? CopyFileThrough(working_file_, target) : FileWrite{};
    const int working = Error == 0 ? 0 : WorkingFileError(working_file_);
    Finish();
    if (!copy.Ok() || working != 0) {
        document.SetDirty(true);
        // Which disk failed is told: the working folder's, or the target's.
        document.ShowMessage(
            Error == 0 ? CopyErrorText(copy, target) : WorkingFolderText(target, copies_.Folder(), working, "saved"),
            "Error", MessageIcon::Critical);
        return;
    }
    if (!refused.empty()) {
        // What the file lacks is still only in the document.
        document.SetDirty(true);
        document.ShowMessage(refused, "Error", MessageIcon::Critical);
    }
    if (!cut_.Empty()) {
        // As what it lacks: the whole names are still only in the document.
        document.SetDirty(true);
        document.ShowMessage(cut_.Text("The file " + target, "saved"), "Warning", MessageIcon::Information);
    }
    if (Saved) {
        Saved(target);
    }
}

void ControlUsrFiles::SetAllUserData(const GPSData& document) {
    store_numbers_.clear();
    cut_.Clear();
    for (int32_t& n : refused_) {
        n = 0;
    }
    log_refused_ = false;
    AskFullWaypoints();
    SetProgress(60);
    for (const auto& waypoint : document.Waypoints().Records()) {
        SetUserWaypoint(*waypoint);
    }
    SetProgress(70);
    for (const auto& route : document.Routes().Records()) {
        SetUserRoute(*route);
    }
    SetProgress(80);
    for (const auto& trail : document.Trails().Records()) {
        SetUserTrail(*trail);
    }
    SetProgress(90);
    for (const auto& icon : document.Icons().Records()) {
        SetUserIcon(*icon);
    }
    full_waypoints_.Reset();
}

void ControlUsrFiles::SetUserWaypoint(const WaypointObject& waypoint) {
    SelectOwnHost();
    int32_t julian = 0;
    try {
        julian = DateToJulian(*this, waypoint.DateModified());
    } catch (const platform::OverflowError&) {
    }
    int16_t number = -1;
    const int32_t status =
        full_waypoints_
            ? full_waypoints_->DSCreateFullWaypoint(waypoint.Y(), waypoint.X(), waypoint.Altitude,
                                                    StoredText(waypoint.WptName()), StoredText(waypoint.Comment),
                                                    julian, StoredSymbol(waypoint.WptSymbol()), waypoint.WaypointType(),
                                                    &number)
            : control_.DSCreateWaypoint(waypoint.Y(), waypoint.X(), waypoint.Altitude, StoredText(waypoint.WptName()),
                                        julian, StoredSymbol(waypoint.WptSymbol()), waypoint.WaypointType(), &number);
    SelectOwnHost();
    if (status != 0 || number < 0) {
        CountRefused(kWaypoints, status);
        return;
    }
    const int32_t shown_number = int32_t{waypoint.WptIndex()} + 1;
    cut_.Check(waypoint.WptName(), "name", "waypoint", shown_number, waypoint.WptName());
    if (full_waypoints_) {
        cut_.Check(waypoint.Comment, "comment", "waypoint", shown_number, waypoint.WptName());
    }
    // The store numbers its waypoints itself; route legs are written with
    // the numbers it gave.
    store_numbers_[waypoint.WptIndex()] = number;
}

void ControlUsrFiles::SetUserRoute(const RouteObject& route) {
    if (route.RteName().empty() && route.NumWaypoints() == 0) {
        return;
    }
    SelectOwnHost();
    int16_t number = -1;
    if (control_.DSCreateRoute(&number) != 0 || number < 0) {
        ++refused_[kRoutes];
        SelectOwnHost();
        return;
    }
    bool ok = control_.DSSetRouteName(number, StoredText(route.RteName())) == 0;
    // The direction before the legs, as the file has them: a change of
    // direction turns the legs round.
    ok = control_.DSSetRouteDirection(number, route.Reverse ? 1 : 0) == 0 && ok;
    int16_t leg = 0;
    for (const int16_t waypoint : route.Waypoints()) {
        const auto found = store_numbers_.find(waypoint);
        if (found == store_numbers_.end() || control_.DSInsertRouteLeg(number, leg, found->second) != 0) {
            ok = false;
            continue;
        }
        ++leg;
    }
    // A route the store could not take whole stays out of the file: the
    // message then says truly that it was not saved, and the user's earlier
    // file is never replaced by one with a shortened copy.
    const int32_t saved = ok ? control_.DSSaveRoute(number) : -1;
    if (saved != 0) {
        control_.DSDeleteRoute(number);
        CountRefused(kRoutes, saved);
    } else {
        cut_.Check(route.RteName(), "name", "route", int32_t{route.RteIndex()} + 1, route.RteName());
    }
    SelectOwnHost();
}

void ControlUsrFiles::SetUserIcon(const IconObject& icon) {
    SelectOwnHost();
    int16_t index = -1;
    if (const int32_t status = control_.DSAddIcon(icon.Y(), icon.X(), StoredSymbol(icon.IcnSymbol()), &index);
        status != 0) {
        CountRefused(kIcons, status);
    }
    SelectOwnHost();
}

void ControlUsrFiles::SetUserTrail(const TrailObject& trail) {
    SelectOwnHost();
    const int32_t points = trail.NumPoints();
    int16_t number = -1;
    if (points > 32767 || control_.DSCreateTrail(&number) != 0 || number < 0) {
        ++refused_[kTrails];
        SelectOwnHost();
        return;
    }
    // The size the file gave the trail, else 2000; never fewer than its points.
    const int32_t limit = trail.MaxTrailSize > 0 ? trail.MaxTrailSize : 2000;
    bool ok = control_.DSSetMaxTrailSize(number, static_cast<int16_t>(std::max(limit, points))) == 0;
    ok = control_.DSSetTrailName(number, StoredText(trail.TrlName())) == 0 && ok;
    ok = control_.DSSetTrailVisible(number, trail.Visible ? 1 : 0) == 0 && ok;
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    std::vector<int32_t> flags;
    for (int32_t k = 0; k < points; ++k) {
        x.push_back(trail.PointX(k));
        y.push_back(trail.PointY(k));
        flags.push_back(trail.Continuous(k) ? 1 : 0);
    }
    int32_t status = ok ? 0 : -1;
    for (int32_t start = 0; start < points && status == 0; start += kUsrTrailSection) {
        const int32_t size = std::min(points - start, kUsrTrailSection);
        const auto first = static_cast<size_t>(start);
        status = control_.DSAddTrailSection(number, static_cast<int16_t>(size),
                                            platform::Variant::Array(Array(platform::VT_BOOL, flags, first, size)),
                                            platform::Variant::Array(Array(platform::VT_I4, y, first, size)),
                                            platform::Variant::Array(Array(platform::VT_I4, x, first, size)));
    }
    // As a route: a trail the store could not take whole stays out of the file.
    if (status == 0) {
        status = control_.DSSaveTrail(number);
    }
    if (status != 0) {
        control_.DSDeleteTrail(number);
        CountRefused(kTrails, status);
    } else {
        cut_.Check(trail.TrlName(), "name", "trail", int32_t{trail.TrlIndex()} + 1, trail.TrlName());
    }
    SelectOwnHost();
}

std::string ControlUsrFiles::ReadBeforeDamageText() {
    SelectOwnHost();
    int16_t counts[4] = {0, 0, 0, 0};
    const int32_t statuses[4] = {control_.DSGetNumWaypoints(&counts[kWaypoints]),
                                 control_.DSGetNumRoutes(&counts[kRoutes]), control_.DSGetNumIcons(&counts[kIcons]),
                                 control_.DSGetNumTrails(&counts[kTrails])};
    static const char* const kinds[] = {"waypoints", "routes", "icons", "trails"};
    std::string list;
    for (int k = 0; k < 4; ++k) {
        if (statuses[k] == 0 && counts[k] > 0) {
            list += (list.empty() ? "" : ", ") + std::to_string(counts[k]) + " " + kinds[k];
        }
    }
    return list.empty() ? std::string() : "\r\nWhat could be read of it: " + list + ".";
}

void ControlUsrFiles::CountRefused(int kind, int32_t status) {
    ++refused_[kind];
    log_refused_ = log_refused_ || status == kStoreLogWriteFailed;
}

std::string ControlUsrFiles::RefusedText() const {
    static const char* const kinds[] = {"waypoints", "routes", "icons", "trails"};
    std::string list;
    for (int k = 0; k < 4; ++k) {
        if (refused_[k] > 0) {
            list += (list.empty() ? "" : ", ") + std::to_string(refused_[k]) + " " + kinds[k];
        }
    }
    if (list.empty()) {
        return {};
    }
    return "The file could not take all of the data: " + list + " were not saved.";
}

}  // namespace ktv
