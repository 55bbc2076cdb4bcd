// The clipboard text records of the four record kinds.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/conversions/numbers.h"
#include "program/data/clipboard_text.h"
#include "program/data/gps_data.h"
#include "program/data/mercator.h"
#include "program/data/text_record.h"
#include "program/data/user_records.h"

namespace ktv {
namespace {

// Names and comments may hold characters that the reader splits at; they are
// written as blanks so that a record always reads back as one record. An
// empty name is written as one blank: the reader drops empty fields, and
// every field after it would move up into its place.
std::string FieldText(const std::string& text) {
    if (text.empty()) {
        return " ";
    }
    std::string field = text;
    for (char& c : field) {
        if (IsDelimiter(c)) {
            c = ' ';
        }
    }
    return field;
}

// The common start: the exact type word, then the normalised record.
bool Begin(std::string& text, const char* type) {
    if (text.compare(0, 3, type) != 0) {
        return false;
    }
    NormalizeRecord(text);
    return true;
}

// A route value: a field that starts with a digit, or a "-" and a digit for
// the negative values of aviation waypoints.
bool IsRouteValue(const std::string& field) {
    const std::string digits = !field.empty() && field[0] == '-' ? field.substr(1) : field;
    return digits >= "0" && digits <= "999999999";
}

// Symbols a record may have: no unit shows more, and the link refuses a unit
// that says it does.
constexpr int32_t kSymbolCount = 256;

// A field that is there must read as a whole number; one left out reads as 0.
bool NumberOrAbsent(const std::string& field) {
    return field.empty() || IsNumberText(field);
}

// A position the point editors show and take, and that the text export
// writes as a latitude and longitude its import takes back.
bool IsPosition(int32_t x, int32_t y) {
    return IsRecordPosition(x, y);
}

bool IsSymbol(int32_t symbol) {
    return symbol >= 0 && symbol < kSymbolCount;
}

// What the reader takes of a point: numbers where the fields are there, a
// position and a symbol a record can have.
bool IsPoint(const std::string& x_field, const std::string& y_field, const std::string& symbol_field,
             const std::optional<int32_t>& x, const std::optional<int32_t>& y, const std::optional<int32_t>& symbol) {
    return x && y && symbol && NumberOrAbsent(x_field) && NumberOrAbsent(y_field) && NumberOrAbsent(symbol_field) &&
           IsPosition(*x, *y) && IsSymbol(*symbol);
}

}  // namespace

std::string WaypointObject::MakeString() const {
    const std::string& s = FieldSeparator();
    return "Wpt" + s + std::to_string(WptIndex_) + s + FieldText(WptName_) + s + std::to_string(X_) + s +
           std::to_string(Y_) + s + std::to_string(WptSymbol_) + s + FloatText(DateModified_.serial) + s +
           std::to_string(WaypointType_) + s + (Comment.empty() ? std::string("[None]") : FieldText(Comment));
}

bool WaypointObject::ParseString(std::string& WaypointString) {
    if (!Begin(WaypointString, "Wpt")) {
        return false;
    }
    const std::string& text = WaypointString;
    const auto index = FieldInt16(GetField(text, 2));
    const std::string x_field = GetField(text, 4);
    const std::string y_field = GetField(text, 5);
    const std::string symbol_field = GetField(text, 6);
    const auto x = FieldInt32(x_field);
    const auto y = FieldInt32(y_field);
    const auto symbol = FieldInt32(symbol_field);
    const auto type = FieldInt32(GetField(text, 8));
    if (!index || !type || !IsPoint(x_field, y_field, symbol_field, x, y, symbol)) {
        return false;
    }
    InitializeIndex(*index);
    WptName_ = GetField(text, 3);
    X_ = *x;
    Y_ = *y;
    WptSymbol_ = *symbol;
    DateModified_ = platform::Date{FieldDouble(GetField(text, 7))};
    WaypointType_ = *type;
    Comment.clear();
    if (FieldStart(text, 9) == 0) {
        WaypointString.clear();
        return true;
    }
    std::string comment = GetField(text, 9);
    comment.erase(0, comment.find_first_not_of(' '));
    comment.erase(comment.find_last_not_of(' ') + 1);
    Comment = comment == "[None]" ? std::string() : comment;
    WaypointString = FieldStart(text, 10) == 0 ? std::string() : RestOfRecord(WaypointString, 10);
    return true;
}

std::string RouteObject::MakeString() const {
    const std::string& s = FieldSeparator();
    std::string text = "Rte" + s + std::to_string(RteIndex_) + s + FieldText(RteName_);
    for (const int16_t value : waypoints_) {
        text += s + std::to_string(value);
    }
    return text;
}

bool RouteObject::ParseString(std::string& RouteString) {
    if (!Begin(RouteString, "Rte")) {
        return false;
    }
    const std::string text = RouteString;
    const auto index = FieldInt16(GetField(text, 2));
    if (!index) {
        return false;
    }
    waypoints_.clear();
    RteIndex_ = *index;
    RteName_ = GetField(text, 3);
    // A route outside any document has no limits: it is read whole.
    constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();
    int32_t total = document_ != nullptr ? document_->CountRouteWpts() : 0;
    const int32_t total_limit = document_ != nullptr ? document_->MaxNumGPSRouteWaypoints() : kNoLimit;
    const int32_t per_route = document_ != nullptr ? document_->MaxNumGPSWptsPerRoute() : kNoLimit;
    int32_t n = 4;
    // The paste ends at a limit: the message says how much of the route was
    // kept and how many records after it are left out.
    const auto full = [&](const char* message) {
        int32_t values = static_cast<int32_t>(waypoints_.size());
        int32_t after = n;
        for (; FieldStart(text, after) != 0 && IsRouteValue(GetField(text, after)); ++after) {
            ++values;
        }
        std::string rest = text;
        const int32_t left = FieldStart(text, after) == 0 ? 0 : CountTextRecords(RestOfRecord(rest, after));
        std::string said = std::string(message) + "\r\nThe route \"" + RteName_ + "\" was pasted with the first " +
                           std::to_string(waypoints_.size()) + " of its " + std::to_string(values) + " route waypoints";
        if (left > 0) {
            said += "; the " + std::to_string(left) +
                    (left == 1 ? " record after it in the pasted text was not added."
                               : " records after it in the pasted text were not added.");
        } else {
            said += ".";
        }
        document_->ShowMessage(said, "Rotue Error", MessageIcon::Information);
        RouteString.clear();
        return true;
    };
    for (; FieldStart(text, n) != 0; ++n) {
        const std::string field = GetField(text, n);
        if (!IsRouteValue(field)) {
            break;
        }
        if (total >= total_limit) {
            return full("Too many route waypoints. Delete some route legs and try again.");
        }
        if (static_cast<int32_t>(waypoints_.size()) >= per_route) {
            return full("Too many waypoints in route. Remove some waypoints from the route and try again.");
        }
        const auto value = FieldInt16(field);
        if (!value) {
            return false;
        }
        waypoints_.push_back(*value);
        ++total;
    }
    RouteString = FieldStart(text, n) == 0 ? std::string() : RestOfRecord(RouteString, n);
    return true;
}

namespace {

// Whether a field of a text begins as a record does, with a type word.
bool BeginsRecord(std::string_view field) {
    const std::string_view type = field.substr(0, 3);
    return type == "Wpt" || type == "Rte" || type == "Icn" || type == "Trl";
}

// The text after a record that could not be read: from the next field that
// begins with a type word (its own first field passed over), or nothing.
std::string AfterUnreadableRecord(const std::string& text) {
    bool field_start = false;
    for (size_t at = 0; at < text.size(); ++at) {
        if (IsDelimiter(text[at])) {
            field_start = true;
        } else if (field_start && text[at] != ' ') {
            if (BeginsRecord(std::string_view(text).substr(at))) {
                return text.substr(at);
            }
            field_start = false;
        }
    }
    return {};
}

}  // namespace

int32_t CountTextRecords(std::string text) {
    int32_t count = 0;
    for (;;) {
        const auto start = std::find_if(text.begin(), text.end(), [](char c) { return c != ' ' && !IsDelimiter(c); });
        if (start == text.end()) {
            return count;
        }
        text.erase(text.begin(), start);
        ++count;
        // A reader may have changed the text before it found it unreadable.
        const std::string unread = text;
        const size_t before = text.size();
        const std::string_view type = std::string_view(text).substr(0, 3);
        bool read = false;
        if (type == "Wpt") {
            WaypointObject record(nullptr);
            read = record.ParseString(text);
        } else if (type == "Rte") {
            RouteObject record(nullptr);
            read = record.ParseString(text);
        } else if (type == "Icn") {
            IconObject record(nullptr);
            read = record.ParseString(text);
        } else if (type == "Trl") {
            TrailObject record(nullptr);
            read = record.ParseString(text);
        }
        if (!read || text.size() >= before) {
            text = AfterUnreadableRecord(unread);
        }
    }
}

std::string IconObject::MakeString() const {
    const std::string& s = FieldSeparator();
    return "Icn" + s + std::to_string(IcnIndex_) + s + std::to_string(IcnSymbol_) + s + std::to_string(X_) + s +
           std::to_string(Y_);
}

bool IconObject::ParseString(std::string& IconString) {
    if (!Begin(IconString, "Icn")) {
        return false;
    }
    const std::string& text = IconString;
    const std::string symbol_field = GetField(text, 3);
    const std::string x_field = GetField(text, 4);
    const std::string y_field = GetField(text, 5);
    const auto index = FieldInt16(GetField(text, 2));
    const auto symbol = FieldInt32(symbol_field);
    const auto x = FieldInt32(x_field);
    const auto y = FieldInt32(y_field);
    if (!index || !IsNumberText(symbol_field) || !IsPoint(x_field, y_field, symbol_field, x, y, symbol)) {
        return false;
    }
    IcnIndex_ = *index;
    IcnSymbol_ = *symbol;
    X_ = *x;
    Y_ = *y;
    IconString = FieldStart(text, 6) == 0 ? std::string() : RestOfRecord(IconString, 6);
    return true;
}

std::string TrailObject::MakeString() const {
    const std::string& s = FieldSeparator();
    std::string text = "Trl" + s + std::to_string(TrlIndex_) + s;
    if (NumPoints() == 0) {
        return text + "0";
    }
    text += std::to_string(NumPoints()) + s + FieldText(TrlName_) + s;
    for (int32_t i = 0; i < NumPoints(); ++i) {
        text += "\r\n" + FloatText(MercatorYToLatitude(PointY(i))) + s + FloatText(MercatorXToLongitude(PointX(i)));
    }
    return text;
}

bool TrailObject::ParseString(std::string& TrailString) {
    if (!Begin(TrailString, "Trl")) {
        return false;
    }
    const std::string& text = TrailString;
    const std::string count_field = GetField(text, 3);
    const auto index = FieldInt16(GetField(text, 2));
    const auto count = FieldInt16(count_field);
    if (!index || !IsNumberText(count_field) || !count) {
        return false;
    }
    TrlIndex_ = *index;
    // A trail of one point is written with its name and point, and read so.
    if (*count < 1) {
        MakeEmpty();
        TrailString = FieldStart(text, 4) == 0 ? std::string() : RestOfRecord(TrailString, 4);
        return true;
    }
    TrlName_ = GetField(text, 4);
    // The record is normalised, so the text from field 5 on is a plain tail.
    const int32_t first_point = FieldStart(text, 5);
    const int16_t limit = document_ != nullptr ? document_->MaxNumGPSTrailDeltas() : int16_t{3000};
    const int32_t n = std::max<int32_t>(0, std::min<int32_t>(*count, limit));
    std::vector<pendrow::MapPoint> points(static_cast<size_t>(n));
    // The numbers are read where they stand, `rest` being the unread text: a
    // copy of the rest for every number would make a long trail's paste take
    // time in the square of its length.
    std::string_view rest =
        first_point == 0 ? std::string_view() : std::string_view(text).substr(static_cast<size_t>(first_point) - 1);
    const auto delimiter_from = [](std::string_view t, size_t from) {
        const auto at = std::find_if(t.begin() + static_cast<std::ptrdiff_t>(std::min(from, t.size())), t.end(),
                                     IsDelimiter);
        return at == t.end() ? std::string_view::npos : static_cast<size_t>(at - t.begin());
    };
    const auto next_number = [&]() {
        const double value = FieldDouble(rest.substr(0, delimiter_from(rest, 0)));
        // The text from field 2 on, as RestOfRecord gives it: found past the
        // first character, then again once the leading blanks are gone.
        const size_t d = delimiter_from(rest, 1);
        if (d == std::string_view::npos || d + 1 == rest.size()) {
            rest = {};
        } else {
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            const size_t after_blanks = delimiter_from(rest, 1);
            rest = after_blanks == std::string_view::npos ? std::string_view() : rest.substr(after_blanks + 1);
        }
        return value;
    };
    try {
        for (auto& point : points) {
            point.y = LatitudeToMercatorY(next_number());
            point.x = LongitudeToMercatorX(next_number());
        }
    } catch (const platform::OverflowError&) {
        return false;
    }
    if (n == 0) {
        MakeEmpty();
    } else {
        points_ = std::move(points);
        continuous_.assign(static_cast<size_t>(n), -1);
        empty_ = false;
    }
    if (*count > n) {
        for (int32_t skipped = n; skipped < *count; ++skipped) {
            (void)next_number();
            (void)next_number();
        }
        if (document_ != nullptr) {
            document_->ShowMessage("Too many trail points. Only " + std::to_string(limit) + " trail points allowed.",
                                   "Trail Error", MessageIcon::Information);
        }
    }
    if (rest.empty()) {
        TrailString.clear();
    } else {
        TrailString.erase(0, static_cast<size_t>(rest.data() - TrailString.data()));
    }
    return true;
}

}  // namespace ktv
