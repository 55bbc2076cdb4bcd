// The map-cutting library's calls that the settings file, the border commands
// and the undo stack make, as an interface: the program binds the library by
// name; tests may put a recording one in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ktv {

// Input modes of the border engine.
inline constexpr int32_t TAVO_MODE_START_POLYLINE = 1;
inline constexpr int32_t TAVO_MODE_SAVE_POLYLINE_POINT = 2;
inline constexpr int32_t TAVO_MODE_LAST_POINT = 5;
inline constexpr int32_t TAVO_MODE_START_BORDER = 11;

class BorderLibrary {
public:
    virtual ~BorderLibrary() = default;
    virtual int32_t TAddPolyline(int32_t closed) = 0;
    virtual int32_t TAddPolyPoint(int32_t x, int32_t y) = 0;
    virtual int32_t TSetMode(int32_t mode) = 0;
    virtual int32_t TSendPoint(int32_t x, int32_t y) = 0;
    virtual int32_t TDeletePoint(int32_t x, int32_t y) = 0;
    // Takes back the library's last recorded edit step.
    virtual int32_t TUndo() = 0;
    virtual int32_t TClearAll() = 0;
    virtual int32_t TGetNumPolygons() = 0;
    virtual int32_t TGetNumPoints(int32_t i) = 0;
    virtual int32_t TGetPoint(int32_t i, int32_t j, int32_t end, int32_t* x, int32_t* y) = 0;
    virtual int32_t TIsPolyLineClosed(int32_t i) = 0;
};

// The library "libCarvel.so" (or the path given), bound at the first call; a
// missing library or export throws platform::BindError.
[[nodiscard]] std::unique_ptr<BorderLibrary> MakeCarvelLibrary(const std::string& library = "libCarvel.so");

// One border as the file and the undo stack keep it: its nodes in order.
struct BorderShape {
    bool closed = false;
    std::vector<std::pair<int32_t, int32_t>> points;
    bool operator==(const BorderShape&) const = default;
};

// Every border of the engine, read back through its calls: its nodes, each
// once (the engine's seed, a first segment of no length in an open border, is
// the first node; nodes that a loaded file repeats stay).
[[nodiscard]] std::vector<BorderShape> ReadBorders(BorderLibrary& library);

// Ends the engine's current edit after borders were added with TAddPolyline
// and TAddPolyPoint, so that the next input starts afresh: a start at (0, 0)
// that is taken back at once. Only a square that the start itself made is
// deleted; a border already lying at (0, 0) stays.
void SettleBorders(BorderLibrary& library);

// Puts exactly these borders in the engine.
void RestoreBorders(BorderLibrary& library, const std::vector<BorderShape>& borders);

}  // namespace ktv
