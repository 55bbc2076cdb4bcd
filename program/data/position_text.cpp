// Writing and reading position texts.
#include "program/data/position_text.h"

#include <cmath>

#include "platform/conversions/number_format.h"
#include "platform/conversions/numbers.h"
#include "program/data/mercator.h"

namespace ktv {
namespace {

const PositionFormatSource* g_format_source = nullptr;

int32_t ResolveFormat(std::optional<int32_t> format) {
    if (format) {
        return *format;
    }
    return g_format_source != nullptr ? g_format_source->PositionFormat() : 0;
}

// What tells a latitude text from a longitude text.
struct Axis {
    const char* positive;       // hemisphere letter of units at and above 0
    const char* negative;       // below 0
    const char* mercator;       // "Y: " or "X: "
    const char* decimal;        // format of the decimal degrees
    const char* degrees_width;  // "@" placeholders of the whole degrees
    double (*to_degrees)(double);
};

constexpr Axis kLatitude{"N", "S", "Y: ", "#0.00000000", "@@", MercatorYToLatitude};
constexpr Axis kLongitude{"E", "W", "X: ", "##0.00000000", "@@@", MercatorXToLongitude};

// `units` are whole but for the exact units of a position given in degrees.
std::string FormatPosition(const Axis& axis, double units, std::optional<int32_t> format_code) {
    int32_t format = ResolveFormat(format_code);
    if (format == 1) {
        format = kFormatDegreesMinutesSeconds;
    }
    if (format == kFormatMercator) {
        // The magnitude as a Double: the lowest 32-bit value has no 32-bit negation.
        return std::string(axis.mercator) + (units >= 0 ? "+" : "-") +
               platform::Format(std::fabs(units), "#0");
    }

    // The hemisphere follows the sign of the units: the truncated pi puts the
    // latitude of y = 0 a hundred-millionth of a degree south of the equator.
    const double a = axis.to_degrees(units);
    std::string text = std::string(units >= 0 ? axis.positive : axis.negative) + " ";
    const double abs_degrees = std::fabs(a);
    if (format == kFormatDecimalDegrees) {
        return text + platform::Format(abs_degrees, axis.decimal) + std::string(kDegreeSign);
    }

    double degrees = std::trunc(abs_degrees);
    double minutes_exact = (abs_degrees - degrees) * 60.0;
    double minutes = std::trunc(minutes_exact);
    double seconds = (minutes_exact - minutes) * 60.0;
    // Carry what the written texts would otherwise show as 60 seconds or 60 minutes.
    if (platform::RoundHalfEven(seconds * 10.0) == 600.0) {
        seconds = 0.0;
        minutes += 1.0;
    }
    if (platform::RoundHalfEven(minutes_exact * 1000.0) == 60000.0 || minutes == 60.0) {
        degrees += 1.0;
        minutes = 0.0;
        minutes_exact = 0.0;
    }

    text += platform::FormatText(platform::Format(degrees, "0"), axis.degrees_width) + std::string(kDegreeSign);
    if (format == kFormatDegreesMinutesSeconds) {
        return text + platform::Format(minutes, "00") + "'" + platform::Format(seconds, "00.0") + "\"";
    }
    return text + platform::Format(minutes_exact, "00.000") + "'";
}

// The text of `count` bytes from `start`, cut at the end of the text.
std::string_view Slice(std::string_view text, size_t start, size_t count) {
    return start >= text.size() ? std::string_view() : text.substr(start, count);
}

double ParsePosition(const Axis& axis, std::string_view text, bool negative, std::optional<int32_t> format_code) {
    // The parts after the degree sign are read at fixed offsets from its end
    // (from the start of the text when there is no sign).
    const size_t sign = text.find(kDegreeSign);
    const size_t after = sign == std::string_view::npos ? 0 : sign + kDegreeSign.size();
    double v = 0.0;
    switch (ResolveFormat(format_code)) {
        case kFormatDegreesMinutesSeconds:
            v = platform::Val(text) + platform::Val(Slice(text, after, 2)) / 60.0 +
                platform::Val(Slice(text, after + 3, 4)) / 3600.0;
            break;
        case kFormatDegreesMinutes:
            v = platform::Val(text) + platform::Val(Slice(text, after, 6)) / 60.0;
            break;
        case kFormatDecimalDegrees:
            v = platform::Val(text);
            break;
        case kFormatMercator:
            v = axis.to_degrees(platform::Val(text));
            break;
        default:
            v = 0.0;
            break;
    }
    return std::fabs(v) * (negative ? -1.0 : 1.0);
}

// The whole units next to `exact` that write as `exact` does in degrees and
// minutes and in degrees, minutes and seconds: the nearest when it does.
int32_t WholeUnits(const Axis& axis, double exact) {
    const int32_t nearest = platform::CLng(exact);
    const double other = nearest <= exact ? nearest + 1.0 : nearest - 1.0;
    const auto writes_as_exact = [&](double units) {
        for (const int32_t format : {kFormatDegreesMinutes, kFormatDegreesMinutesSeconds}) {
            if (FormatPosition(axis, units, format) != FormatPosition(axis, exact, format)) {
                return false;
            }
        }
        return true;
    };
    if (!writes_as_exact(nearest) && other >= INT32_MIN && other <= INT32_MAX && writes_as_exact(other)) {
        return static_cast<int32_t>(other);
    }
    return nearest;
}

}  // namespace

void SetPositionFormatSource(const PositionFormatSource* source) {
    g_format_source = source;
}

std::string FormatLatitude(int32_t y, std::optional<int32_t> format) {
    return FormatPosition(kLatitude, y, format);
}

std::string FormatLongitude(int32_t x, std::optional<int32_t> format) {
    return FormatPosition(kLongitude, x, format);
}

int32_t LatitudeUnits(double degrees) {
    return WholeUnits(kLatitude, MercatorYOfLatitude(degrees));
}

int32_t LongitudeUnits(double degrees) {
    return WholeUnits(kLongitude, MercatorXOfLongitude(degrees));
}

double ParseLatitude(std::string_view text, bool negative, std::optional<int32_t> format) {
    return ParsePosition(kLatitude, text, negative, format);
}

double ParseLongitude(std::string_view text, bool negative, std::optional<int32_t> format) {
    return ParsePosition(kLongitude, text, negative, format);
}

}  // namespace ktv
