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
#include <iterator>
#include <limits>
#include <map>
#include <optional>

#include "platform/conversions/text.h"
#include "platform/forms/dialogs.h"
#include "program/data/file_access.h"
#include "program/data/files_and_drives.h"
#include "program/data/mercator.h"
#include "program/data/position_text.h"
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

// How a value is read from its word: strictly (a number and nothing else) or
// by the lenient rule (its leading number, 0 when none).
enum class Reading { Strict, Lenient };
// The type the value is made, with its range: Integer and Long are rounded
// (halves to even).
enum class ValueType { Integer, Long, Single, Double };

// How one value of a line is read, what it may be, and what it takes when it
// cannot be read or lies outside that: `fallback`, or, without one, the setting
// keeps what it held before the line (at start-up, the first run's value and
// the shipped defaults).
struct ValueRule {
    Reading reading = Reading::Lenient;
    ValueType type = ValueType::Long;
    double least = -std::numeric_limits<double>::max();
    double most = std::numeric_limits<double>::max();
    std::optional<double> fallback;
};

constexpr ValueRule Strict(ValueType type, std::optional<double> fallback = std::nullopt) {
    return {Reading::Strict, type, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), fallback};
}
constexpr ValueRule Lenient(ValueType type, std::optional<double> fallback = std::nullopt) {
    return {Reading::Lenient, type, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), fallback};
}
constexpr ValueRule Within(ValueRule rule, double least, double most) {
    rule.least = least;
    rule.most = most;
    return rule;
}

// The place and size of a child window.
constexpr ValueRule kPlaceRule = Within(Lenient(ValueType::Long, 0), -kMostWindowTwips, kMostWindowTwips);
// The character codes of "ClipboardDelimiter".
constexpr ValueRule kCharacterRule = Within(Lenient(ValueType::Long), 0, 255);
// The main window's sizes and edges, in twips.
constexpr ValueRule kSizeRule = Within(Strict(ValueType::Single), 0, kMostWindowTwips);
constexpr ValueRule kEdgeRule = Within(Strict(ValueType::Single), -kMostWindowTwips, kMostWindowTwips);
// The number of a record that an editor line opens.
constexpr ValueRule kRecordNumberRule = Within(Lenient(ValueType::Integer), 0, 32767);

// Reads a file's lines in order and applies them. A line that cannot be
// applied as it stands is kept aside to be named once at the end; the rest of
// the file is read all the same.
class Reader {
public:
    Reader(SettingsHost& host, bool merge, std::vector<std::string> lines)
        : host_(host), merge_(merge), lines_(std::move(lines)) {}

    // Applies every line; false when SetMapOption asked to stop.
    bool Run();
    std::optional<bool> auto_arrange;
    size_t layers_passed_over = 0;
    // The lines (numbered from 1) whose value was not taken.
    std::vector<std::pair<size_t, std::string>> bad_lines;
    // Whether a border could not be read whole: the border document is then
    // not the file's, and is emptied rather than kept in part.
    bool damaged_borders = false;

    // Word `word` of the line read by the rule, or its fallback when it cannot
    // be (the line is then named as bad).
    std::optional<double> Value(const std::string& line, const ValueRule& rule, int16_t word = 2);

private:
    const std::string& NextLine() {
        if (next_ >= lines_.size()) {
            throw SettingsValueError("the file ended early");
        }
        return lines_[next_++];
    }
    // The line being applied is named once, however many of its values fail.
    void Bad() {
        if (bad_lines.empty() || bad_lines.back().first != line_number_) {
            bad_lines.emplace_back(line_number_, lines_[line_number_ - 1]);
        }
    }
    bool Apply(const std::string& line);
    using Getter = float (SettingsHost::*)() const;
    using Setter = void (SettingsHost::*)(float);
    // A size of the main window: raised to its least, kept while maximized.
    void ApplySize(float value, float least, Setter set);
    // An edge of the main window: applied, then kept on the screen.
    void ApplyEdge(float value, Getter get, Setter set, Getter screen, Getter size);
    void Polygon(const std::string& line);
    void ClipboardDelimiter(const std::string& line);

    SettingsHost& host_;
    bool merge_;
    std::vector<std::string> lines_;
    size_t next_ = 0;
    size_t line_number_ = 0;
    size_t layers_off_ = 0;
};

std::string Word(const std::string& line, int16_t n) {
    return NextWord(line, n);
}

std::optional<double> Reader::Value(const std::string& line, const ValueRule& rule, int16_t word) {
    try {
        const std::string text = Word(line, word);
        double value = rule.reading == Reading::Strict ? StrictNumber(text) : LenientNumber(text);
        // The value as written is held to the range: a conversion could
        // round one past it into it.
        if (!(value >= rule.least && value <= rule.most)) {
            throw SettingsValueError("number out of range");
        }
        switch (rule.type) {
            case ValueType::Integer:
                value = ToInteger(value);
                break;
            case ValueType::Long:
                value = ToLong(value);
                break;
            case ValueType::Single:
                value = ToSingle(value);
                break;
            case ValueType::Double:
                if (!std::isfinite(value)) {
                    throw SettingsValueError("number out of range");
                }
                break;
        }
        if (!(value >= rule.least && value <= rule.most)) {
            throw SettingsValueError("number out of range");
        }
        return value;
    } catch (const SettingsValueError&) {
        Bad();
        return rule.fallback;
    }
}

bool Reader::Run() {
    while (next_ < lines_.size()) {
        line_number_ = next_ + 1;
        const std::string& line = lines_[next_++];
        try {
            if (!Apply(line)) {
                return false;
            }
        } catch (const std::exception&) {
            // What the line would set keeps what it held; the next line is
            // read as if this one had not been there.
            Bad();
        }
    }
    return true;
}

void Reader::ApplySize(float value, float least, Setter set) {
    if (value < least) {
        value = least;
    }
    if (host_.Values().LoadedWindowState != 2) {
        (host_.*set)(value);
    }
}

void Reader::ApplyEdge(float value, Getter get, Setter set, Getter screen, Getter size) {
    (host_.*set)(value);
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
        if (Word(line, n).empty()) {
            break;
        }
        const std::optional<double> code = Value(line, kCharacterRule, n);
        if (!code) {
            // The separator takes its default, TAB.
            separator.clear();
            break;
        }
        if (*code > 0) {
            separator += static_cast<char>(static_cast<unsigned char>(*code));
        }
    }
    host_.FieldSeparator() = separator.empty() ? std::string("\t") : separator;
}

void Reader::Polygon(const std::string& line) {
    const std::optional<double> count = Value(line, Lenient(ValueType::Integer), 4);
    if (!count || *count <= 1) {
        return;
    }
    // The border's point lines are read whole before it is added: one that is
    // missing or cannot be read leaves the border out.
    std::vector<std::pair<int32_t, int32_t>> points;
    bool whole = true;
    for (int16_t i = 0; i < static_cast<int16_t>(*count); ++i) {
        if (next_ >= lines_.size()) {
            damaged_borders = true;
            throw SettingsValueError("the file ended early");
        }
        const std::string& point = NextLine();
        const std::optional<double> x = Value(point, Lenient(ValueType::Long), 3);
        const std::optional<double> y = Value(point, Lenient(ValueType::Long), 4);
        whole = whole && x && y;
        if (x && y) {
            points.emplace_back(static_cast<int32_t>(*x), static_cast<int32_t>(*y));
        }
    }
    if (!whole) {
        damaged_borders = true;
        return;
    }
    BorderLibrary& borders = host_.Borders();
    (void)borders.TAddPolyline(platform::LCase(Word(line, 3)) == "true" ? 1 : 0);
    for (const auto& [x, y] : points) {
        (void)borders.TAddPolyPoint(x, y);
    }
    SettleBorders(borders);
}

// A key whose value is one number: the rule it is read by and what it sets.
struct NumberKey {
    ValueRule rule;
    void (*apply)(Reader& reader, SettingsHost& host, double value);
};

// Every key that holds one number, with its type, its range and its default.
const std::map<std::string, NumberKey>& NumberKeys() {
    using T = ValueType;
    // The percentages of the list bands: a band of none or all of the room
    // leaves no room for the others.
    const auto percent = [](double fallback) { return Within(Lenient(T::Long, fallback), 1, 99); };
    const auto colour = [](double fallback) { return Within(Lenient(T::Long, fallback), 0, kMostPaletteColour); };
    // A band is at least one twip wide; RepairLayout widens a narrow one.
    const auto band = [](double fallback) { return Within(Lenient(T::Long, fallback), 1, kMostWindowTwips); };
    // The view's centre lies on the map.
    static const double x = LargestRecordUnits(false);
    static const double y = LargestRecordUnits(true);
    static const std::map<std::string, NumberKey> keys = {
        {"ComPort", {Within(Strict(T::Integer, 1), 1, kMostComPort), [](Reader&, SettingsHost& h, double v) { h.Link().ComPort = static_cast<int16_t>(v); }}},
        {"LPTPort", {Within(Strict(T::Integer, 1), 1, kMostLptPort), [](Reader&, SettingsHost& h, double v) { h.Link().LPTPort = static_cast<int16_t>(v); }}},
        {"BaudRate", {Within(Strict(T::Long, 9600), 1200, 115200), [](Reader&, SettingsHost& h, double v) { h.Link().BaudRate = static_cast<int32_t>(v); }}},
        {"MapSplit", {Within(Lenient(T::Single), 0, kMostWindowTwips), [](Reader&, SettingsHost& h, double v) { h.SetMapSplit(static_cast<float>(v)); }}},
        {"DefaultSymbol", {Within(Strict(T::Long), 0, kMostSymbol), [](Reader&, SettingsHost& h, double v) { h.Document().CurrentSymbol = static_cast<int32_t>(v); }}},
        {"InformationTop", {Within(Lenient(T::Long), -kMostWindowTwips, kMostWindowTwips), [](Reader&, SettingsHost& h, double v) { h.Values().InformationTop = static_cast<int32_t>(v); }}},
        {"InformationLeft", {Within(Lenient(T::Long), -kMostWindowTwips, kMostWindowTwips), [](Reader&, SettingsHost& h, double v) { h.Values().InformationLeft = static_cast<int32_t>(v); }}},
        {"MapFontSize", {Within(Lenient(T::Integer, 10), 1, 32767), [](Reader&, SettingsHost& h, double v) { h.View().MapFontSize = static_cast<int16_t>(v); }}},
        // What the map set-up's slider offers.
        {"MapZoomChange", {Within(Lenient(T::Double, 10), 10, 100), [](Reader&, SettingsHost& h, double v) { h.View().dblZoomPercent = v; }}},
        {"WaypointListHeightPercent", {percent(30), [](Reader&, SettingsHost& h, double v) { h.Values().WAYPOINT_LIST_HEIGHT_PERCENT = static_cast<int32_t>(v); }}},
        {"RouteWidth", {band(4650), [](Reader&, SettingsHost& h, double v) { h.Values().ROUTE_WIDTH = static_cast<int32_t>(v); }}},
        {"RouteListHeightPercent", {percent(30), [](Reader&, SettingsHost& h, double v) { h.Values().ROUTE_LIST_HEIGHT_PERCENT = static_cast<int32_t>(v); }}},
        {"IconWidth", {band(4650), [](Reader&, SettingsHost& h, double v) { h.Values().ICON_WIDTH = static_cast<int32_t>(v); }}},
        {"EditDialogSeperation", {Within(Lenient(T::Long, 500), 0, kMostWindowTwips), [](Reader&, SettingsHost& h, double v) { h.Values().EDIT_DIALOG_SEPERATION = static_cast<int32_t>(v); }}},
        {"IconListHeightPercent", {percent(80), [](Reader&, SettingsHost& h, double v) { h.Values().ICON_LIST_HEIGHT_PERCENT = static_cast<int32_t>(v); }}},
        {"PendrowsColor", {colour(0), [](Reader&, SettingsHost& h, double v) { h.View().PendrowsColor = static_cast<int32_t>(v); }}},
        {"WaypointNamesColor", {colour(0), [](Reader&, SettingsHost& h, double v) { h.View().WaypointColor = static_cast<int32_t>(v); }}},
        {"RouteLinesColor", {colour(13), [](Reader&, SettingsHost& h, double v) { h.View().RouteColor = static_cast<int32_t>(v); }}},
        {"TrailLinesColor", {colour(12), [](Reader&, SettingsHost& h, double v) { h.View().TrailColor = static_cast<int32_t>(v); }}},
        {"MidX", {Within(Lenient(T::Long), -x, x), [](Reader&, SettingsHost& h, double v) { h.View().Center(static_cast<int32_t>(v), h.View().MidY); }}},
        {"MidY", {Within(Lenient(T::Long), -y, y), [](Reader&, SettingsHost& h, double v) { h.View().Center(h.View().MidX, static_cast<int32_t>(v)); }}},
        // A range of no width shows no map.
        {"ZoomRange",
         {Within(Lenient(T::Double), std::numeric_limits<double>::min(), std::numeric_limits<double>::max()),
          [](Reader&, SettingsHost& h, double v) {
              if (h.Values().InitializingPelorin) {
                  h.Values().InitialZoomRange = v;
              } else {
                  h.View().ZoomRange = v;
              }
          }}},
        {"CorridorWidth", {Within(Lenient(T::Long, 12000), 0, std::numeric_limits<int32_t>::max()), [](Reader&, SettingsHost& h, double v) { h.View().SetCorridorWidth(static_cast<int32_t>(v)); }}},
    };
    return keys;
}

bool Reader::Apply(const std::string& line) {
    const std::string key = KeyOf(line);

    if (const auto found = NumberKeys().find(key); found != NumberKeys().end()) {
        if (const std::optional<double> value = Value(line, found->second.rule)) {
            found->second.apply(*this, host_, *value);
        }
        return true;
    }

    using Action = void (*)(Reader&, const std::string&);
    static const std::map<std::string, Action> actions = {
        {"Version", [](Reader&, const std::string&) {}},
        {"BackColor", [](Reader&, const std::string&) {}},
        {"GridColor", [](Reader&, const std::string&) {}},
        {"LastProductID", [](Reader&, const std::string&) {}},
        {"FormState",
         [](Reader& r, const std::string& line) {
             // 1 (minimized) is taken as 0: the window comes up where it is seen.
             std::optional<double> state = r.Value(line, Within(Strict(ValueType::Integer), 0, 2));
             if (!state) {
                 return;
             }
             const int16_t normal_or_maximized = *state == 2 ? 2 : 0;
             r.host_.Values().LoadedWindowState = normal_or_maximized;
             r.host_.SetWindowState(normal_or_maximized);
         }},
        {"FormHeight",
         [](Reader& r, const std::string& line) {
             if (const std::optional<double> v = r.Value(line, kSizeRule)) {
                 r.ApplySize(static_cast<float>(*v), kMinFormHeight, &SettingsHost::SetFormHeight);
             }
         }},
        {"FormWidth",
         [](Reader& r, const std::string& line) {
             if (const std::optional<double> v = r.Value(line, kSizeRule)) {
                 r.ApplySize(static_cast<float>(*v), kMinFormWidth, &SettingsHost::SetFormWidth);
             }
         }},
        {"FormTop",
         [](Reader& r, const std::string& line) {
             if (const std::optional<double> v = r.Value(line, kEdgeRule)) {
                 r.ApplyEdge(static_cast<float>(*v), &SettingsHost::FormTop, &SettingsHost::SetFormTop,
                             &SettingsHost::ScreenHeight, &SettingsHost::FormHeight);
             }
         }},
        {"FormLeft",
         [](Reader& r, const std::string& line) {
             if (const std::optional<double> v = r.Value(line, kEdgeRule)) {
                 r.ApplyEdge(static_cast<float>(*v), &SettingsHost::FormLeft, &SettingsHost::SetFormLeft,
                             &SettingsHost::ScreenWidth, &SettingsHost::FormWidth);
             }
         }},
        {"AutoSelectComPort", [](Reader& r, const std::string& line) { r.host_.Link().AutoSelectComPort = Flag(Word(line, 2)); }},
        {"PositionFormat",
         [](Reader& r, const std::string& line) {
             if (r.merge_) {
                 return;
             }
             if (const std::optional<double> v = r.Value(
                     line, Within(Strict(ValueType::Long, 4), kFormatDecimalDegrees, kFormatMercator))) {
                 r.host_.SetPositionFormat(static_cast<int32_t>(*v));
             }
         }},
        {"ViewToolbar", [](Reader& r, const std::string& line) { r.host_.SetToolbarVisible(Flag(Word(line, 2))); }},
        {"ViewStatusbar", [](Reader& r, const std::string& line) { r.host_.SetStatusbarVisible(Flag(Word(line, 2))); }},
        {"ViewMapLayers", [](Reader& r, const std::string& line) { r.host_.SetMapLayersChecked(Flag(Word(line, 2))); }},
        {"ViewFlashInformation", [](Reader& r, const std::string& line) { r.host_.SetFlashInformationChecked(Flag(Word(line, 2))); }},
        {"AutoArrangeWindows", [](Reader& r, const std::string& line) { r.auto_arrange = Flag(Word(line, 2)); }},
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
                     const std::optional<double> read = r.Value(line, Lenient(ValueType::Long), 3);
                     if (!read) {
                         break;
                     }
                     const auto v = static_cast<int32_t>(*read);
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
        {"FindWhat", [](Reader& r, const std::string& line) { r.host_.Values().FindWhat = RestOfLine(line); }},
        {"FindText", [](Reader& r, const std::string& line) { r.host_.Values().FindText = RestOfLine(line); }},
        {"MapFontBold", [](Reader& r, const std::string& line) { r.host_.View().MapFontBold = Flag(Word(line, 2)); }},
        {"MapFontItalic", [](Reader& r, const std::string& line) { r.host_.View().MapFontItalic = Flag(Word(line, 2)); }},
        {"MapFontName", [](Reader& r, const std::string& line) { r.host_.View().MapFontName = RestOfLine(line); }},
        {"UseHighDetailMaps", [](Reader& r, const std::string& line) { r.host_.View().UseHighDetail = Flag(Word(line, 2)); }},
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
    // A window line: its place from the words from `first` on, each 0 when it
    // cannot be read (a window of no size takes the place a new one gets).
    const auto place = [this, &line, &key](int16_t first, int32_t number) {
        ChildPlacement placement{key, 0, 0, 0, 0, number};
        int32_t* fields[] = {&placement.Left, &placement.Top, &placement.Width, &placement.Height};
        for (int16_t i = 0; i < 4; ++i) {
            *fields[i] = static_cast<int32_t>(Value(line, kPlaceRule, static_cast<int16_t>(first + i)).value_or(0));
        }
        return placement;
    };
    if (key == "EditRouteList" || key == "EditWaypointList" || key == "EditIconList" || key == "EditTrailList" ||
        key == "EditIcon" || key == "MasterMap") {
        host_.OpenChildWindow(place(2, -1));
        return true;
    }
    if (key == "EditRoute" || key == "EditWaypoint") {
        if (const std::optional<double> number = Value(line, kRecordNumberRule)) {
            host_.OpenChildWindow(place(3, static_cast<int32_t>(*number)));
        }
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

// The message naming the lines whose values were not taken.
std::string BadLinesText(const std::string& FileName, const std::vector<std::pair<size_t, std::string>>& bad) {
    constexpr size_t kNamed = 10;
    constexpr size_t kShownBytes = 80;
    const size_t slash = FileName.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    std::string text = "Error loading file.\r\n" +
                       (bad.size() == 1 ? "A line of " + name + " was not read; what it sets keeps its default"
                                        : std::to_string(bad.size()) + " lines of " + name +
                                              " were not read; what they set keeps its defaults") +
                       ", and the rest of the file was read:";
    for (size_t i = 0; i < bad.size() && i < kNamed; ++i) {
        const std::string& line = bad[i].second;
        text += "\r\nline " + std::to_string(bad[i].first) + ": " +
                (line.size() > kShownBytes ? line.substr(0, kShownBytes) + "..." : line);
    }
    if (bad.size() > kNamed) {
        text += "\r\nand " + std::to_string(bad.size() - kNamed) + " more.";
    }
    return text;
}

}  // namespace

void SettingsHost::ShowMessage(const std::string& text, int32_t style, const std::string& title) {
    (void)platform::MsgBox(text, style, title);
}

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
        // Written through to the file the name leads to, whole or not at all.
        const FileWrite write = WriteFileThrough(FileName, SettingsText(host, FileName, ConfigOnly));
        if (!write.Ok()) {
            error = write.error != 0 ? std::strerror(write.error) : FileWriteCause(write);
        }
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
    EntryKind kind = EntryKind::Regular;
    if (!ReadUserFile(FileName, kMaxSettingsFileBytes, text, kind)) {
        host.Values().LoadedWindowState = host.WindowState();
        host.Map().ClearMap();
        host.ShowFileError(kind == EntryKind::Regular || kind == EntryKind::Missing
                               ? "Error loading file."
                               : "Error loading file.\r\n" + NotAFileText(FileName, kind, "opened"));
        return false;
    }
    if (const std::string left = UnfinishedSaveText(FileName); !left.empty()) {
        host.ShowMessage(left, platform::vbInformation | platform::vbOKOnly, "Warning");
    }
    return LoadMapText(host, FileName, text, Merge);
}

bool LoadMapText(SettingsHost& host, const std::string& FileName, const std::string& text, bool Merge) {
    host.Values().LoadedWindowState = host.WindowState();
    const bool remembered = host.AutoArrangeChecked();
    host.SetAutoArrangeChecked(false);
    host.Map().ClearLayersListOff();
    Reader reader(host, Merge, SplitSettingsLines(text));
    const bool finished = reader.Run();
    // A layout kept by an earlier run that no arrangement can use is mended
    // before anything arranges the windows.
    RepairLayout(host.Values());
    if (reader.damaged_borders) {
        host.Map().ClearMap();
    }
    if (!reader.bad_lines.empty()) {
        host.ShowFileError(BadLinesText(FileName, reader.bad_lines));
    }
    if (const size_t n = reader.layers_passed_over; n > 0) {
        const bool one = n == 1;
        host.ShowFileError(std::to_string(n) +
                           (one ? " switched-off layer in the file was" : " switched-off layers in the file were") +
                           " passed over: no more than " + std::to_string(kMaxLayersOff) +
                           " are kept, each named in at most " + std::to_string(kMaxLayerNameBytes) + " characters. " +
                           (one ? "That layer is" : "Those layers are") + " drawn.");
    }
    if (!finished) {
        return !reader.damaged_borders;
    }
    host.AfterLoad();
    // Settings files are not listed: their names hold "ini" after the ".".
    const size_t slash = FileName.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
    if (InStr(name, "ini") <= InStr(name, ".")) {
        host.UpdateMenu(FileName);
    }
    host.SetAutoArrangeChecked(reader.auto_arrange.value_or(remembered));
    return !reader.damaged_borders;
}

}  // namespace ktv
