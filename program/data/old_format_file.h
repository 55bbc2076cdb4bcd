// The program's older user-data file format: a header, a directory of typed
// sections, and sections of capacities, waypoints, routes, icons and trails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ktv {

class GPSData;

// Reader error numbers and their texts.
inline constexpr int16_t kOldFormatEndOfFile = 1;
inline constexpr int16_t kOldFormatWaypoints = 2;
inline constexpr int16_t kOldFormatRoutes = 3;
inline constexpr int16_t kOldFormatIcons = 4;
inline constexpr int16_t kOldFormatTrails = 5;
inline constexpr int16_t kOldFormatProductInfo = 9;
[[nodiscard]] std::string OldFormatErrorText(int16_t error);

// Files larger than this are not user-data files of this format.
inline constexpr size_t kMaxOldFormatFileSize = size_t{64} << 20;

// Reads the bytes of the file `file` into the document, which the reader
// empties first; problems are reported as FileError events. True when the
// whole file was read. A document that must stay as it is when the read
// fails is read through one of its NewForRead.
bool ReadOldFormatBytes(GPSData& document, const std::string& file, const std::vector<uint8_t>& bytes,
                        bool CurrentlyConnected);

// The bytes of the document as the file `file` in the format, or false when a
// value does not fit it. Deletes the route-only waypoints that no route uses
// first.
[[nodiscard]] bool WriteOldFormatBytes(GPSData& document, const std::string& file, std::vector<uint8_t>& bytes);

// Open and save of `file`: true when the file was read whole, or written. A
// file that cannot be read leaves the document as it was.
bool OpenOldFormatFile(GPSData& document, const std::string& file, bool CurrentlyConnected);
bool SaveOldFormatFile(GPSData& document, const std::string& file);

}  // namespace ktv
