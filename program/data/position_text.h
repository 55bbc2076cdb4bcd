// Latitudes and longitudes as text in the program's position formats, and back.
// Texts are UTF-8: the degree sign is U+00B0, the minute and second marks the
// apostrophe and the double quote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ktv {

// Position format codes.
inline constexpr int32_t kFormatDecimalDegrees = 2;
inline constexpr int32_t kFormatDegreesMinutes = 3;
inline constexpr int32_t kFormatDegreesMinutesSeconds = 4;
inline constexpr int32_t kFormatMercator = 5;

inline constexpr std::string_view kDegreeSign = "\xC2\xB0";

// Where an omitted format comes from: the main window's current position
// format, read at each call.
class PositionFormatSource {
public:
    virtual ~PositionFormatSource() = default;
    [[nodiscard]] virtual int32_t PositionFormat() const = 0;
};

// The main window installs itself when it loads and removes itself (nullptr)
// when it unloads. Without a source the current format is 0, the value of a
// format never set, which writes like format 3 and parses to 0.
void SetPositionFormatSource(const PositionFormatSource* source);

// A Mercator y as latitude text and a Mercator x as longitude text. Format 1
// writes like 4, formats other than 2, 4 and 5 like 3.
[[nodiscard]] std::string FormatLatitude(int32_t y, std::optional<int32_t> format = std::nullopt);
[[nodiscard]] std::string FormatLongitude(int32_t x, std::optional<int32_t> format = std::nullopt);

// The whole Mercator y of a latitude and x of a longitude in degrees: the
// nearest, unless that one writes in degrees and minutes or in degrees, minutes
// and seconds other than the degrees themselves do while its other whole
// neighbour writes as they do. A longitude typed as 100°36'30.7" (36.5117
// minutes) so reads 36.512 minutes, not 36.511. platform::OverflowError as
// LatitudeToMercatorY and LongitudeToMercatorX.
[[nodiscard]] int32_t LatitudeUnits(double degrees);
[[nodiscard]] int32_t LongitudeUnits(double degrees);

// The degrees of the number part of a latitude or longitude text (without the
// hemisphere letter or the "Y: " and "X: " prefix), negative when `negative`.
// Only formats 2 to 5 are read; any other gives 0. platform::OverflowError for
// a number beyond the range of a Double.
[[nodiscard]] double ParseLatitude(std::string_view text, bool negative, std::optional<int32_t> format = std::nullopt);
[[nodiscard]] double ParseLongitude(std::string_view text, bool negative, std::optional<int32_t> format = std::nullopt);

}  // namespace ktv
