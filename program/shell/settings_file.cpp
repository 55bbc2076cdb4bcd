// The settings and border file: writer and reader.
#include "program/shell/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <iterator>
#include <map>

#include "platform/conversions/text.h"
#include "platform/forms/dialogs.h"
#include "program/data/files_and_drives.h"
#include "program/data/text_functions.h"
#include "program/shell/general.h"
#include "program/shell/print_form.h"

namespace ktv {
namespace {

void Line(std::string& out, const std::string& text) {
    out += text;
    out += "\r\n";
}

// Whether a file takes a "LayerOff" line of a name this long after `taken`
// such lines: longer names and lines past the number are passed over.
bool TakesLayerOff(size_t name_bytes, size_t taken) {
    return name_bytes <= kMaxLayerNameBytes && taken < kMaxLayersOff;
}

// Reads a whole file; false when it cannot be read or is too large.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxSettingsFileBytes) {
        return false;
    }
    in.seekg(0, std::ios::beg);
    text.assign(static_cast<size_t>(size), '\0');
    in.read(text.data(), size);
    return static_cast<bool>(in) || in.gcount() == size;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the text to a temporary file in the target's folder and renames it
// over the target only once all of it is on disk. Empty, or what kept it from
// being written.
std::string ReplaceFile(const std::string& path, const std::string& text) {
    std::string temp = TemporaryPatternBeside(path);
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat existing {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return std::strerror(error);
    }
    return {};
}

// The position (from 1) of the first `what` in `text`; 0 when absent.
size_t InStr(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    return at == std::string::npos ? 0 : at + 1;
}

bool IsRecentFileKey(const std::string& key) {
    return key >= "File1" && key <= "File6";
}

// Whether a "File<n>" line reads back as this name: the reader skips a line
// whose name is empty or blanks only, and a line end would split the line.
bool CarriesRecentFile(const std::string& name) {
    return name.find_first_not_of(' ') != std::string::npos && name.find_first_of("\r\n") == std::string::npos;
}

// Reads a file's lines in order and applies them.
class Reader {
public:
    Reader(SettingsHost& host, bool merge, std::vector<std::string> lines)
        : host_(host), merge_(merge), lines_(std::move(lines)) {}

    // Applies every line; false when SetMapOption asked to stop.
    bool Run();
    std::optional<bool> auto_arrange;

private:
    const std::string& NextLine() {
        if (next_ >= lines_.size()) {
            throw SettingsValueError("the file ended early");
        }
        return lines_[next_++];
    }
    bool Apply(const std::string& line);
    using Getter = float (SettingsHost::*)() const;
    using Setter = void (SettingsHost::*)(float);
    // A size of the main window: raised to its least, kept while maximized.
    void ApplySize(const std::string& line, float least, Setter set);
    // An edge of the main window: applied, then kept on the screen.
    void ApplyEdge(const std::string& line, Getter get, Setter set, Getter screen, Getter size);
    void Polygon(const std::string& line);
    void ClipboardDelimiter(const std::string& line);

    SettingsHost& host_;
    bool merge_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
    size_t layers_off_ = 0;

public:
    size_t layers_passed_over = 0;
};

std::string Word(const std::string& line, int16_t n) {
    return NextWord(line, n);
}

double Strict(const std::string& line) {
    return StrictNumber(Word(line, 2));
}

double Lenient(const std::string& line, int16_t n = 2) {
    return LenientNumber(Word(line, n));
}

bool Reader::Run() {
    while (next_ < lines_.size()) {
        const std::string& line = lines_[next_++];
        if (!Apply(line)) {
            return false;
        }
    }
    return true;
}

void Reader::ApplySize(const std::string& line, float least, Setter set) {
    float value = ToSingle(StrictNumber(NextWord(line, 2)));
    if (value < least) {
        value = least;
    }
    if (host_.Values().LoadedWindowState != 2) {
        (host_.*set)(value);
    }
}

void Reader::ApplyEdge(const std::string& line, Getter get, Setter set, Getter screen, Getter size) {
    (host_.*set)(ToSingle(StrictNumber(NextWord(line, 2))));
    if ((host_.*get)() < 0) {
        (host_.*set)(0);
    }
    if ((host_.*get)() > (host_.*screen)()) {
        (host_.*set)((host_.*screen)() - (host_.*size)());
    }
}

void Reader::ClipboardDelimiter(const std::string& line) {
    std::string separator;
    for (int16_t n = 2;; ++n) {
        const std::string word = Word(line, n);
        if (word.empty()) {
            break;
        }
        const int32_t code = ToLong(LenientNumber(word));
        if (code > 255) {
            throw SettingsValueError("not a character code");
        }
        if (code > 0) {
            separator += static_cast<char>(code);
        }
    }
    host_.FieldSeparator() = separator.empty() ? std::string("\t") : separator;
}

void Reader::Polygon(const std::string& line) {
    const int16_t count = ToInteger(Lenient(line, 4));
    if (count <= 1) {
        return;
    }
    BorderLibrary& borders = host_.Borders();
    (void)borders.TAddPolyline(platform::LCase(Word(line, 3)) == "true" ? 1 : 0);
    for (int16_t i = 0; i < count; ++i) {
        const std::string& point = NextLine();
        (void)borders.TAddPolyPoint(ToLong(Lenient(point, 3)), ToLong(Lenient(point, 4)));
    }
    SettleBorders(borders);
}

bool Reader::Apply(const std::string& line) {
    const std::string key = KeyOf(line);

    using Action = void (*)(Reader&, const std::string&);
    static const std::map<std::string, Action> actions = {
        {"Version", [](Reader&, const std::string&) {}},
        {"BackColor", [](Reader&, const std::string&) {}},
        {"GridColor", [](Reader&, const std::string&) {}},
        {"LastProductID", [](Reader&, const std::string&) {}},
        {"FormState",
         [](Reader& r, const std::string& line) {
             int16_t state = ToInteger(Strict(line));
             if (state == 1) {
                 state = 0;
             }
             if (state != 0 && state != 2) {
                 throw SettingsValueError("not a window state");
             }
             r.host_.Values().LoadedWindowState = state;
             r.host_.SetWindowState(state);
         }},
        {"FormHeight",
         [](Reader& r, const std::string& line) {
             r.ApplySize(line, kMinFormHeight, &SettingsHost::SetFormHeight);
         }},
        {"FormWidth",
         [](Reader& r, const std::string& line) { r.ApplySize(line, kMinFormWidth, &SettingsHost::SetFormWidth); }},
        {"FormTop",
         [](Reader& r, const std::string& line) {
             r.ApplyEdge(line, &SettingsHost::FormTop, &SettingsHost::SetFormTop, &SettingsHost::ScreenHeight,
                         &SettingsHost::FormHeight);
         }},
        {"FormLeft",
         [](Reader& r, const std::string& line) {
             r.ApplyEdge(line, &SettingsHost::FormLeft, &SettingsHost::SetFormLeft, &SettingsHost::ScreenWidth,
                         &SettingsHost::FormWidth);
         }},
        {"ComPort", [](Reader& r, const std::string& line) { r.host_.Link().ComPort = ToInteger(Strict(line)); }},
        {"AutoSelectComPort", [](Reader& r, const std::string& line) { r.host_.Link().AutoSelectComPort = Flag(Word(line, 2)); }},
        {"LPTPort", [](Reader& r, const std::string& line) { r.host_.Link().LPTPort = ToInteger(Strict(line)); }},
        {"BaudRate", [](Reader& r, const std::string& line) { r.host_.Link().BaudRate = ToLong(Strict(line)); }},
        {"PositionFormat",
         [](Reader& r, const std::string& line) {
             if (!r.merge_) {
                 r.host_.SetPositionFormat(ToLong(Strict(line)));
             }
         }},
        {"ViewToolbar", [](Reader& r, const std::string& line) { r.host_.SetToolbarVisible(Flag(Word(line, 2))); }},
        {"ViewStatusbar", [](Reader& r, const std::string& line) { r.host_.SetStatusbarVisible(Flag(Word(line, 2))); }},
        {"ViewMapLayers", [](Reader& r, const std::string& line) { r.host_.SetMapLayersChecked(Flag(Word(line, 2))); }},
        {"ViewFlashInformation", [](Reader& r, const std::string& line) { r.host_.SetFlashInformationChecked(Flag(Word(line, 2))); }},
        {"AutoArrangeWindows", [](Reader& r, const std::string& line) { r.auto_arrange = Flag(Word(line, 2)); }},
        {"MapSplit", [](Reader& r, const std::string& line) { r.host_.SetMapSplit(ToSingle(Lenient(line))); }},
        {"DefaultSymbol", [](Reader& r, const std::string& line) { r.host_.Document().CurrentSymbol = ToLong(Strict(line)); }},
        {"ClipboardDelimiter", [](Reader& r, const std::string& line) { r.ClipboardDelimiter(line); }},
        {"TransferOption",
         [](Reader& r, const std::string& line) {
             const std::string name = Word(line, 2);
             std::vector<TransferControl>& controls = r.host_.TransferControls();
             for (TransferControl& control : controls) {
                 if (control.IsOption && control.Name == name) {
                     // Setting one option button clears the others of its group.
                     for (TransferControl& other : controls) {
                         if (other.IsOption && other.Group == control.Group) {
                             other.Value = false;
                         }
                     }
                     control.Value = true;
                     break;
                 }
             }
         }},
        {"TransferRange",
         [](Reader& r, const std::string& line) {
             const std::string name = Word(line, 2);
             for (TransferControl& control : r.host_.TransferControls()) {
                 if (!control.IsOption && control.Name == name) {
                     const int32_t v = ToLong(Lenient(line, 3));
                     if (v < control.Min) {
                         control.Min = v;
                     }
                     if (v > control.Max) {
                         control.Max = v;
                     }
                     control.UpDownValue = v;
                     break;
                 }
             }
         }},
        {"GPSDataPath",
         [](Reader& r, const std::string& line) {
             if (!Word(line, 2).empty()) {
                 r.host_.Document().SetPath(RestOfLine(line));
             }
         }},
        {"MapBorderDataPath",
         [](Reader& r, const std::string& line) {
             if (!Word(line, 2).empty()) {
                 r.host_.Map().SetMapPath(RestOfLine(line));
             }
         }},
        {"InformationTop", [](Reader& r, const std::string& line) { r.host_.Values().InformationTop = ToLong(Lenient(line)); }},
        {"InformationLeft", [](Reader& r, const std::string& line) { r.host_.Values().InformationLeft = ToLong(Lenient(line)); }},
        {"FindWhat", [](Reader& r, const std::string& line) { r.host_.Values().FindWhat = RestOfLine(line); }},
        {"FindText", [](Reader& r, const std::string& line) { r.host_.Values().FindText = RestOfLine(line); }},
        {"MapFontSize", [](Reader& r, const std::string& line) { r.host_.View().MapFontSize = ToInteger(Lenient(line)); }},
        {"MapFontBold", [](Reader& r, const std::string& line) { r.host_.View().MapFontBold = Flag(Word(line, 2)); }},
        {"MapFontItalic", [](Reader& r, const std::string& line) { r.host_.View().MapFontItalic = Flag(Word(line, 2)); }},
        {"MapFontName", [](Reader& r, const std::string& line) { r.host_.View().MapFontName = RestOfLine(line); }},
        {"MapZoomChange", [](Reader& r, const std::string& line) { r.host_.View().dblZoomPercent = Lenient(line); }},
        {"WaypointListHeightPercent", [](Reader& r, const std::string& line) { r.host_.Values().WAYPOINT_LIST_HEIGHT_PERCENT = ToLong(Lenient(line)); }},
        {"RouteWidth", [](Reader& r, const std::string& line) { r.host_.Values().ROUTE_WIDTH = ToLong(Lenient(line)); }},
        {"RouteListHeightPercent", [](Reader& r, const std::string& line) { r.host_.Values().ROUTE_LIST_HEIGHT_PERCENT = ToLong(Lenient(line)); }},
        {"IconWidth", [](Reader& r, const std::string& line) { r.host_.Values().ICON_WIDTH = ToLong(Lenient(line)); }},
        {"EditDialogSeperation", [](Reader& r, const std::string& line) { r.host_.Values().EDIT_DIALOG_SEPERATION = ToLong(Lenient(line)); }},
        {"IconListHeightPercent", [](Reader& r, const std::string& line) { r.host_.Values().ICON_LIST_HEIGHT_PERCENT = ToLong(Lenient(line)); }},
        {"UseHighDetailMaps", [](Reader& r, const std::string& line) { r.host_.View().UseHighDetail = Flag(Word(line, 2)); }},
        {"PendrowsColor", [](Reader& r, const std::string& line) { r.host_.View().PendrowsColor = ToLong(Lenient(line)); }},
        {"WaypointNamesColor", [](Reader& r, const std::string& line) { r.host_.View().WaypointColor = ToLong(Lenient(line)); }},
        {"RouteLinesColor", [](Reader& r, const std::string& line) { r.host_.View().RouteColor = ToLong(Lenient(line)); }},
        {"TrailLinesColor", [](Reader& r, const std::string& line) { r.host_.View().TrailColor = ToLong(Lenient(line)); }},
        {"MidX", [](Reader& r, const std::string& line) { r.host_.View().Center(ToLong(Lenient(line)), r.host_.View().MidY); }},
        {"MidY", [](Reader& r, const std::string& line) { r.host_.View().Center(r.host_.View().MidX, ToLong(Lenient(line))); }},
        {"ZoomRange",
         [](Reader& r, const std::string& line) {
             const double range = Lenient(line);
             // A range of no width shows no map: the range read before stays.
             if (!(range > 0) || !std::isfinite(range)) {
                 return;
             }
             if (r.host_.Values().InitializingPelorin) {
                 r.host_.Values().InitialZoomRange = range;
             } else {
                 r.host_.View().ZoomRange = range;
             }
         }},
        {"CorridorWidth", [](Reader& r, const std::string& line) { r.host_.View().SetCorridorWidth(ToLong(Lenient(line))); }},
        {"DrawBlocks", [](Reader& r, const std::string& line) { r.host_.View().DrawBlockBoundaries = Flag(Word(line, 2)); }},
        {"DrawHotspots", [](Reader& r, const std::string& line) { r.host_.View().DrawBorderHotspots = Flag(Word(line, 2)); }},
        {"DrawWaypoints", [](Reader& r, const std::string& line) { r.host_.View().DrawWaypoints = Flag(Word(line, 2)); }},
        {"DrawIcons", [](Reader& r, const std::string& line) { r.host_.View().DrawIcons = Flag(Word(line, 2)); }},
        {"DrawTrails", [](Reader& r, const std::string& line) { r.host_.View().DrawTrails = Flag(Word(line, 2)); }},
        {"DrawRoutes", [](Reader& r, const std::string& line) { r.host_.View().DrawRoutes = Flag(Word(line, 2)); }},
        {"ShowWaypointNames", [](Reader& r, const std::string& line) { r.host_.View().ShowWaypointNames = Flag(Word(line, 2)); }},
        {"Polygon", [](Reader& r, const std::string& line) { r.Polygon(line); }},
    };

    if (const auto found = actions.find(key); found != actions.end()) {
        found->second(*this, line);
        return true;
    }
    if (key == "EditRouteList" || key == "EditWaypointList" || key == "EditIconList" || key == "EditTrailList" ||
        key == "EditIcon" || key == "MasterMap") {
        host_.OpenChildWindow(ChildPlacement{key, ToLong(Lenient(line, 2)), ToLong(Lenient(line, 3)),
                                             ToLong(Lenient(line, 4)), ToLong(Lenient(line, 5)), -1});
        return true;
    }
    if (key == "EditRoute" || key == "EditWaypoint") {
        host_.OpenChildWindow(ChildPlacement{key, ToLong(Lenient(line, 3)), ToLong(Lenient(line, 4)),
                                             ToLong(Lenient(line, 5)), ToLong(Lenient(line, 6)),
                                             ToInteger(Lenient(line, 2))});
        return true;
    }
    if (IsRecentFileKey(key)) {
        if (!Word(line, 2).empty()) {
            const std::string path = RestOfLine(line);
            const int16_t n = ToInteger(LenientNumber(key.substr(key.size() - 1)));
            if (!path.empty() && n >= 1 && n <= 6) {
                if (!host_.RecentFiles().LoadFileLine(n, path)) {
                    throw SettingsValueError("recent files out of order");
                }
                host_.RecentFilesChanged();
            }
        }
        return true;
    }
    if (key == "LayerOff") {
        if (!TakesLayerOff(RestOfLine(line).size(), layers_off_)) {
            // Past either bound the line is passed over: that layer stays on,
            // the rest of the file still counts, and the load says so.
            ++layers_passed_over;
            return true;
        }
        ++layers_off_;
    }
    return host_.Map().SetMapOption(key, line, merge_);
}

}  // namespace

void RepairLayout(MainWindowValues& values) {
    const MainWindowValues first;
    for (auto [width, initial] :
         {std::pair{&values.ROUTE_WIDTH, first.ROUTE_WIDTH}, std::pair{&values.ICON_WIDTH, first.ICON_WIDTH}}) {
        *width = *width <= 0 ? initial : (*width < kLeastBand ? kLeastBand : *width);
    }
    for (auto [percent, initial] : {std::pair{&values.WAYPOINT_LIST_HEIGHT_PERCENT, first.WAYPOINT_LIST_HEIGHT_PERCENT},
                                    std::pair{&values.ROUTE_LIST_HEIGHT_PERCENT, first.ROUTE_LIST_HEIGHT_PERCENT},
                                    std::pair{&values.ICON_LIST_HEIGHT_PERCENT, first.ICON_LIST_HEIGHT_PERCENT}}) {
        if (*percent <= 0 || *percent >= 100) {
            *percent = initial;
        }
    }
    if (values.EDIT_DIALOG_SEPERATION < 0) {
        values.EDIT_DIALOG_SEPERATION = first.EDIT_DIALOG_SEPERATION;
    }
}

std::vector<TransferControl> DefaultTransferControls() {
    std::vector<TransferControl> controls;
    const struct {
        const char* type;
        int32_t max;
    } types[] = {{"Wpt", 999}, {"Rte", 99}, {"Icn", 999}, {"Trl", 99}};
    for (const auto& type : types) {
        const std::string t = type.type;
        controls.push_back({"opt" + t + "All", true, t, true, 0, 0, 0});
        controls.push_back({"opt" + t + "None", true, t, false, 0, 0, 0});
        controls.push_back({"opt" + t + "Range", true, t, false, 0, 0, 0});
        controls.push_back({"ud" + t + "Min", false, t, false, 1, type.max, 1});
        controls.push_back({"ud" + t + "Max", false, t, false, 1, type.max, type.max});
    }
    return controls;
}

std::vector<std::string> SplitSettingsLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    bool pending = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            pending = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        current += c;
        pending = true;
    }
    if (pending) {
        lines.push_back(std::move(current));
    }
    return lines;
}

std::string SettingsText(SettingsHost& host, const std::string& FileName, bool ConfigOnly) {
    std::string out;
    Line(out, "Version " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor));
    const MainWindowValues& values = host.Values();
    const ViewSettings& view = host.View();
    const LinkSettings& link = host.Link();
    if (ConfigOnly) {
        Line(out, "FormState " + PrintNumber(host.WindowState()));
        Line(out, "FormHeight" + PrintSingle(host.FormHeight()));
        Line(out, "FormWidth " + PrintSingle(host.FormWidth()));
        Line(out, "FormTop " + PrintSingle(host.FormTop()));
        Line(out, "FormLeft " + PrintSingle(host.FormLeft()));
        Line(out, "ComPort " + PrintNumber(link.ComPort));
        Line(out, "AutoSelectComPort " + PrintBoolean(link.AutoSelectComPort));
        Line(out, "LPTPort" + PrintNumber(link.LPTPort));
        Line(out, "BaudRate " + PrintNumber(link.BaudRate));
        Line(out, "PositionFormat " + PrintNumber(host.PositionFormat()));
        Line(out, "ViewToolbar " + PrintBoolean(host.ToolbarVisible()));
        Line(out, "ViewStatusbar " + PrintBoolean(host.StatusbarVisible()));
        Line(out, "ViewMapLayers " + PrintBoolean(host.MapLayersChecked()));
        Line(out, "ViewFlashInformation " + PrintBoolean(host.FlashInformationChecked()));
        Line(out, "AutoArrangeWindows " + PrintBoolean(host.AutoArrangeChecked()));
        Line(out, "MapSplit " + PrintSingle(host.MapSplit()));
        Line(out, "DefaultSymbol " + PrintNumber(host.Document().CurrentSymbol));
        std::string codes;
        for (const char c : host.FieldSeparator()) {
            codes += PrintNumber(static_cast<unsigned char>(c)) + " ";
        }
        Line(out, "ClipboardDelimiter " + codes);
        for (const TransferControl& control : host.TransferControls()) {
            if (control.IsOption && control.Value) {
                Line(out, "TransferOption " + control.Name);
            } else if (!control.IsOption) {
                Line(out, "TransferRange " + control.Name + PrintNumber(control.UpDownValue));
            }
        }
        const std::string data_path = host.Document().Path();
        if (!data_path.empty()) {
            Line(out, "GPSDataPath " + data_path);
        }
        const std::string map_path = host.Map().MapPath();
        if (!map_path.empty()) {
            Line(out, "MapBorderDataPath " + map_path);
        }
        std::vector<ChildPlacement> children = host.ListWindows();
        if (std::optional<ChildPlacement> map = host.MasterMapPlace()) {
            children.insert(children.begin(), *map);
        }
        for (const ChildPlacement& child : children) {
            Line(out, child.Key + " " + NumberText(child.Left) + " " + NumberText(child.Top) + " " +
                          NumberText(child.Width) + " " + NumberText(child.Height));
        }
        Line(out, "InformationTop " + PrintNumber(values.InformationTop));
        Line(out, "InformationLeft " + PrintNumber(values.InformationLeft));
        Line(out, "FindWhat " + values.FindWhat);
        Line(out, "FindText " + values.FindText);
        Line(out, "MapFontSize " + PrintNumber(view.MapFontSize));
        Line(out, "MapFontBold " + PrintBoolean(view.MapFontBold));
        Line(out, "MapFontItalic " + PrintBoolean(view.MapFontItalic));
        Line(out, "MapFontName " + view.MapFontName);
        Line(out, "MapZoomChange " + PrintDouble(view.dblZoomPercent));
        Line(out, "WaypointListHeightPercent " + PrintNumber(values.WAYPOINT_LIST_HEIGHT_PERCENT));
        Line(out, "RouteWidth " + PrintNumber(values.ROUTE_WIDTH));
        Line(out, "RouteListHeightPercent " + PrintNumber(values.ROUTE_LIST_HEIGHT_PERCENT));
        Line(out, "IconWidth " + PrintNumber(values.ICON_WIDTH));
        Line(out, "EditDialogSeperation " + PrintNumber(values.EDIT_DIALOG_SEPERATION));
        Line(out, "IconListHeightPercent " + PrintNumber(values.ICON_LIST_HEIGHT_PERCENT));
    } else {
        host.ClearUndoStack();
    }
    Line(out, "UseHighDetailMaps " + PrintBoolean(view.UseHighDetail));
    Line(out, "PendrowsColor " + PrintNumber(view.PendrowsColor));
    Line(out, "WaypointNamesColor " + PrintNumber(view.WaypointColor));
    Line(out, "RouteLinesColor " + PrintNumber(view.RouteColor));
    Line(out, "TrailLinesColor " + PrintNumber(view.TrailColor));
    Line(out, "MidX " + PrintNumber(view.MidX));
    Line(out, "MidY " + PrintNumber(view.MidY));
    Line(out, "ZoomRange " + PrintDouble(view.ZoomRange));
    if (!ConfigOnly) {
        Line(out, "CorridorWidth " + PrintNumber(view.CorridorWidth));
    }
    Line(out, "DrawBlocks " + PrintBoolean(view.DrawBlockBoundaries));
    Line(out, "DrawHotspots " + PrintBoolean(view.DrawBorderHotspots));
    Line(out, "DrawWaypoints " + PrintBoolean(view.DrawWaypoints));
    Line(out, "DrawIcons " + PrintBoolean(view.DrawIcons));
    Line(out, "DrawTrails " + PrintBoolean(view.DrawTrails));
    Line(out, "DrawRoutes " + PrintBoolean(view.DrawRoutes));
    Line(out, "ShowWaypointNames " + PrintBoolean(view.ShowWaypointNames));
    // Only the names the reader takes back whole: a longer one, one past the
    // number a file may hold, or one that a line end would cut, is left out.
    size_t layers_written = 0;
    for (int32_t i = 0;; ++i) {
        const std::string layer = host.Map().GetLayerOff(i);
        if (layer.empty()) {
            break;
        }
        if (layer.find_first_of("\r\n") == std::string::npos && TakesLayerOff(layer.size(), layers_written)) {
            Line(out, "LayerOff " + layer);
            ++layers_written;
        }
    }
    if (ConfigOnly) {
        // The reader wants the lines numbered in order: a name it would not
        // take back is left out and the numbers close up after it.
        size_t written = 0;
        for (const std::string& file : host.RecentFiles().Files()) {
            if (CarriesRecentFile(file)) {
                Line(out, "File" + std::to_string(++written) + " " + file);
            }
        }
    }
    (void)FileName;
    host.Map().SaveFile(out, ConfigOnly);
    return out;
}

bool SaveMapFile(SettingsHost& host, const std::string& FileName, bool ConfigOnly) {
    std::string error;
    try {
        error = ReplaceFile(FileName, SettingsText(host, FileName, ConfigOnly));
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!error.empty()) {
        host.ShowFileError("Error saving file.\r\n" + FileName + ": " + error);
        return false;
    }
    if (!ConfigOnly) {
        host.UpdateMenu(FileName);
    }
    return true;
}

bool LoadMapFile(SettingsHost& host, const std::string& FileName, bool Merge) {
    DebugTrace("LoadMapFile: " + FileName);
    std::string text;
    if (!ReadWholeFile(FileName, text)) {
        host.Values().LoadedWindowState = host.WindowState();
        host.Map().ClearMap();
        host.ShowFileError("Error loading file.");
        return false;
    }
    if (const std::string left = UnfinishedSaveText(FileName); !left.empty()) {
        platform::MsgBox(left, platform::vbInformation | platform::vbOKOnly, "Warning");
    }
    return LoadMapText(host, FileName, text, Merge);
}

bool LoadMapText(SettingsHost& host, const std::string& FileName, const std::string& text, bool Merge) {
    host.Values().LoadedWindowState = host.WindowState();
    const bool remembered = host.AutoArrangeChecked();
    host.SetAutoArrangeChecked(false);
    host.Map().ClearLayersListOff();
    Reader reader(host, Merge, SplitSettingsLines(text));
    bool finished = false;
    try {
        finished = reader.Run();
    } catch (const std::exception&) {
        RepairLayout(host.Values());
        host.Map().ClearMap();
        host.SetAutoArrangeChecked(reader.auto_arrange.value_or(remembered));
        host.ShowFileError("Error loading file.");
        return false;
    }
    // A layout kept by an earlier run that no arrangement can use is mended
    // before anything arranges the windows.
    RepairLayout(host.Values());
    if (const size_t n = reader.layers_passed_over; n > 0) {
        const bool one = n == 1;
        host.ShowFileError(std::to_string(n) +
                           (one ? " switched-off layer in the file was" : " switched-off layers in the file were") +
                           " passed over: no more than " + std::to_string(kMaxLayersOff) +
                           " are kept, each named in at most " + std::to_string(kMaxLayerNameBytes) + " characters. " +
                           (one ? "That layer is" : "Those layers are") + " drawn.");
    }
    if (!finished) {
        return true;
    }
    host.AfterLoad();
    // Settings files are not listed: their names hold "ini" after the ".".
    const size_t slash = FileName.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    if (InStr(name, "ini") <= InStr(name, ".")) {
        host.UpdateMenu(FileName);
    }
    host.SetAutoArrangeChecked(reader.auto_arrange.value_or(remembered));
    return true;
}

}  // namespace ktv
