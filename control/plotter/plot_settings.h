// The plotter's settings records, option items of a host's data store: the plot
// options of a map window (option 31, item = the window's MapInstance), the
// window map options (option 32, item = MapInstance) and one flag (option 28,
// item 0). A load that finds the item missing or short fills in the defaults
// and writes the record back complete, so that the next load finds it.
#pragma once

#include <cstdint>

#include "control/runtime/messaging/message_address.h"
#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/text/cell_string.h"

namespace qp {

inline constexpr int32_t kPlotFlagOption = 28;
inline constexpr int32_t kPlotOptionsOption = 31;
inline constexpr int32_t kWindowMapOptionsOption = 32;

// Eight bytes in this order.
struct PlotOptions {
    uint8_t WaypointsOn = 1;
    uint8_t IconsOn = 1;
    // Kept as stored; nothing reads it.
    uint8_t spare = 1;
    uint8_t GridOn = 0;
    uint8_t TrailsOn = 1;
    // Trails go into the frame's second work canvas.
    uint8_t TrailsOnSecondCanvas = 0;
    uint8_t WaypointNamesOn = 1;
    uint8_t WaypointSymbolsOn = 1;
};

// The four bytes, then the text in its stream form.
struct WindowMapOptions {
    // The window's map layers are drawn.
    uint8_t MapOn = 1;
    // The map outline layers are drawn.
    uint8_t OutlinesOn = 1;
    // Kept as stored; nothing reads them.
    uint8_t third = 0;
    uint8_t fourth = 0;
    CellString text;
};

inline constexpr uint8_t kPlotFlagDefault = 1;

// Each on the data store of the host that the address names (0/0: this one).
void PlotOptionsLoad(const MessageAddress& host, uint16_t item, PlotOptions& options);
void PlotOptionsSave(const MessageAddress& host, uint16_t item, const PlotOptions& options);
void WindowMapOptionsLoad(const MessageAddress& host, uint16_t item, WindowMapOptions& options);
void WindowMapOptionsSave(const MessageAddress& host, uint16_t item, const WindowMapOptions& options);
void PlotFlagOptionLoad(const MessageAddress& host, uint8_t& flag);
void PlotFlagOptionSave(const MessageAddress& host, uint8_t flag);

// The stream forms. A reader keeps the fields it could not read and answers
// whether it read them all; bytes read as flags are 1 when not 0.
BinaryStream& WritePlotOptions(BinaryStream& s, const PlotOptions& options);
[[nodiscard]] bool ReadPlotOptions(BinaryStream& s, PlotOptions& options);
BinaryStream& WriteWindowMapOptions(BinaryStream& s, const WindowMapOptions& options);
[[nodiscard]] bool ReadWindowMapOptions(BinaryStream& s, WindowMapOptions& options);

}  // namespace qp
