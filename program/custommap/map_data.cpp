// The map border document: state, its border-file lines and its events.
#include "program/custommap/map_data.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/dynlib/bound_function.h"
#include "program/custommap/map_layers.h"
#include "program/data/files_and_drives.h"
#include "program/data/text_functions.h"
#include "program/shell/general.h"
#include "program/shell/print_form.h"

namespace ktv {
namespace {

size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

// The folder of this run's work files inside the system's temporary folder.
// That folder is shared by every user and every running copy of the program,
// and the work files are named after the map alone ("Untitled.qm7"): there,
// another run would delete or rewrite this run's built map between its build
// and its save, or leave one this run cannot delete. Made only for its user
// at the first job, made again when it went (or the temporary folder moved),
// and taken away with what is left in it when the program ends. A run holds
// a lock on its folder while it lives: a folder of this user's that no run
// holds is one that a killed run left, and goes when a run makes its own.
// Used on the GUI thread only.
class RunFolder {
public:
    RunFolder() = default;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder() {
        for (const auto& [folder, fd] : made_) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
            // The descriptor only held the lock; the folder wrote nothing.
            (void)::close(fd);
        }
    }

    // The folder, with its trailing separator, inside `parent` (which ends
    // in one); `parent` itself when none can be made there.
    std::string In(const std::string& parent) {
        std::error_code ec;
        if (!made_.empty() && parent_ == parent && std::filesystem::is_directory(made_.back().first, ec)) {
            return made_.back().first + "/";
        }
        RemoveLeftFolders(parent);
        // A start that removes left folders at the same moment may take
        // this one before it is marked: then another is made.
        for (int tries = 0; tries < 3; ++tries) {
            std::string pattern = parent + "ktv6-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) {
                return parent;
            }
            if (const int fd = MarkInUse(pattern); fd >= 0) {
                parent_ = parent;
                made_.emplace_back(pattern, fd);
                return pattern + "/";
            }
        }
        return parent;
    }

private:
    // Holds a shared lock on the folder for as long as this run uses it;
    // -1 when the folder went before it could be held.
    static int MarkInUse(const std::string& folder) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::stat(folder.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            (void)::close(fd);
            return -1;
        }
        return fd;
    }

    // The folders of this user's runs that ended without removing theirs (a
    // run that was killed): no running program holds their lock.
    static void RemoveLeftFolders(const std::string& parent) {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() != 11 || name.compare(0, 5, "ktv6-") != 0) {
                continue;
            }
            const std::string folder = it->path().string();
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            struct stat owner {};
            if (::fstat(fd, &owner) == 0 && owner.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                std::error_code removed;
                fs::remove_all(folder, removed);
            }
            (void)::close(fd);
        }
    }

    std::string parent_;
    // Each folder made, with the descriptor that holds its lock.
    std::vector<std::pair<std::string, int>> made_;
};

}  // namespace

platform::DriveTable MapDataHost::Drives() {
    return platform::CurrentDrives();
}

std::string MapDataHost::TempFolder() {
    static RunFolder folder;
    return folder.In(GetTempFolder(""));
}

MakeCartridgeFunction BindMakeCartridge(const std::string& library) {
    auto bound = std::make_shared<platform::BoundFunction<int32_t(const char*, const char*, const char*, const char*)>>(
        library, "TMakeCartridge");
    return [bound](const std::string& output, const std::string& build_list, const std::string& definition_library,
                   const std::string& layer_list) -> int32_t {
        try {
            return (*bound)(output.c_str(), build_list.c_str(), definition_library.c_str(), layer_list.c_str());
        } catch (const platform::BindError& error) {
            DebugTrace(error.what());
            return 0;
        }
    };
}

std::string MakeHeaderText(const std::string& map_name, const std::string& short_date, int year) {
    std::string year_text = std::to_string(year);
    if (year_text.size() < 4) {
        year_text.insert(0, 4 - year_text.size(), '0');
    }
    return PadRight(map_name, 8) + " " + PadRight(short_date, 9) + " " + year_text;
}

MapData::MapData(BorderLibrary* borders, MapDataHost* host, MakeCartridgeFunction make_cartridge)
    : borders_(borders), host_(host != nullptr ? host : &plain_host_), make_cartridge_(std::move(make_cartridge)) {
    if (!make_cartridge_) {
        make_cartridge_ = BindMakeCartridge();
    }
    // As ClearMap before the control exists, then untitled without an event.
    if (borders_ != nullptr) {
        (void)borders_->TClearAll();
    }
    file_name_.clear();
    header_text_.clear();
    dirty_ = false;
    ClearCartridge();
    file_name_ = "Untitled";
}

void MapData::AddEvents(MapDataEvents* events) {
    if (events != nullptr && std::find(more_events_.begin(), more_events_.end(), events) == more_events_.end()) {
        more_events_.push_back(events);
    }
}

void MapData::RaiseNeedRefresh() {
    if (events_ != nullptr) {
        events_->NeedRefresh();
    }
    // A sink may leave while it is told: go by a copy.
    for (MapDataEvents* events : std::vector<MapDataEvents*>(more_events_)) {
        if (std::find(more_events_.begin(), more_events_.end(), events) != more_events_.end()) {
            events->NeedRefresh();
        }
    }
}

void MapData::RaiseNameChanged() {
    if (events_ != nullptr) {
        events_->NameChanged();
    }
    for (MapDataEvents* events : std::vector<MapDataEvents*>(more_events_)) {
        if (std::find(more_events_.begin(), more_events_.end(), events) != more_events_.end()) {
            events->NameChanged();
        }
    }
}

void MapData::SetFileName(const std::string& name) {
    file_name_ = name;
    RaiseNameChanged();
}

std::string MapData::MapName() const {
    return MapNameOf(file_name_);
}

std::string MapData::MapPath() const {
    if (file_name_.empty()) {
        return map_path_;
    }
    const size_t slash = LastSeparator(file_name_);
    return slash == std::string::npos ? std::string() : file_name_.substr(0, slash + 1);
}

std::string MapData::HeaderText() {
    const std::string name = MapName();
    if (!name.empty()) {
        const QDate today = host_->Today();
        header_text_ =
            MakeHeaderText(name, QLocale::system().toString(today, QLocale::ShortFormat).toStdString(), today.year());
    }
    return header_text_;
}

bool MapData::DeleteFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

void MapData::SetCartridgeFileName(const std::string& name) {
    const bool dropped = !cartridge_.empty() && cartridge_ != name;
    if (dropped) {
        (void)DeleteFile(cartridge_);
    }
    cartridge_ = name;
    // The control draws the built map with the libraries: once it is gone,
    // the control is told to forget it.
    if (dropped && shows_cartridge_) {
        shows_cartridge_ = false;
        (void)ReadLibraries();
        host_->Redraw(kCartridgeRedrawMs);
    }
}

int32_t MapData::CartridgeFileLen() const {
    return BuiltMapLength(cartridge_);
}

void MapData::SetCartridgeDirty(bool dirty) {
    if (dirty == cartridge_dirty_) {
        return;
    }
    if (dirty) {
        SetCartridgeFileName("");
    }
    cartridge_dirty_ = dirty;
    host_->EnableButtons();
}

void MapData::ClearCartridge() {
    SetCartridgeFileName("");
    SetCartridgeDirty(false);
}

void MapData::ClearMap() {
    if (borders_ != nullptr) {
        (void)borders_->TClearAll();
    }
    SetFileName("");
    header_text_.clear();
    dirty_ = false;
    ClearCartridge();
    MapControl* control = host_->TheQuillane();
    if (control == nullptr) {
        return;
    }
    layer_count_ = 0;
    int16_t majors = 0;
    if (control->DSGetNumMajorCategories(&majors) == 0) {
        for (int16_t i = 0; i < majors; ++i) {
            std::string name;
            int16_t drawn = 0;
            int16_t present = 0;
            int16_t searchable = 0;
            if (control->DSGetMajorCategoryByIndex(i, &name, &drawn, &present, &searchable) != 0 || present == 0) {
                continue;
            }
            if (drawn == 0 && control->DSSetMajorCategoryDrawn(name, -1) != 0) {
                host_->DebugTrace("The layer " + name + " could not be switched on");
            }
            int16_t minors = 0;
            if (control->DSGetNumMinorCategories(name, &minors) != 0) {
                continue;
            }
            for (int16_t j = 0; j < minors; ++j) {
                std::string minor;
                int16_t minor_drawn = 0;
                int16_t minor_present = 0;
                if (control->DSGetMinorCategoryByIndex(name, j, &minor, &minor_drawn, &minor_present, &searchable) ==
                        0 &&
                    control->DSSetMinorCategoryDrawn(name, minor, -1) != 0) {
                    host_->DebugTrace("The layer " + name + " / " + minor + " could not be switched on");
                }
            }
        }
    }
    ClearLayersListOff();
}

bool MapData::SetMapOption(const std::string& Token, const std::string& Buffer, bool Merge) {
    const DocumentLine read = ReadDocumentLine(Token, Buffer, Merge);
    switch (read.kind) {
        case DocumentLine::kLayerOff:
            // The list gives back whole names only: a value with brackets
            // inside would come back as many names, and the file saved from
            // them would not load. No category is named so.
            if (IsOneLayerName(read.value)) {
                LayerOff(read.value);
            }
            break;
        case DocumentLine::kMapPath: SetMapPath(read.value); break;
        case DocumentLine::kSavedBinaryPath: SavedBinaryPath = read.value; break;
        case DocumentLine::kHeaderText: SetHeaderText(read.value); break;
        case DocumentLine::kNone: break;
    }
    return true;
}

void MapData::SaveFile(std::string& out, bool ConfigOnly) {
    // The header is read through its Get, which may rebuild it.
    AppendDocumentLines(out, ConfigOnly, ConfigOnly ? std::string() : HeaderText(), ConfigOnly ? MapPath() : "",
                        SavedBinaryPath, borders_);
}

}  // namespace ktv
