// Host paths: cells byte by byte, and drive letters through the drive table.
#include "control/storage/host_path.h"

namespace qp {

// Converts host paths between text and cell strings, one byte to one cell in both directions, and
// passes every question about drive letters to the platform code and its drive table.
CellString HostPathToCells(std::string_view path) {
    CellString cells;
    CellStringReserve(cells, static_cast<int32_t>(path.size()));
    for (const char c : path) {
        CellStringAppendCell(cells, CharCell{0, static_cast<uint8_t>(c)});
    }
    return cells;
}

std::string HostPathFromCells(const CellString& path) {
    const int32_t length = CellStringLength(path);
    std::string bytes(static_cast<size_t>(length), '\0');
    for (int32_t i = 0; i < length; ++i) {
        // Only the code of the cell is taken; its set is ignored.
        bytes[static_cast<size_t>(i)] = static_cast<char>(CellStringCellAt(path, i)->code);
    }
    return bytes;
}

bool HostPathHasDrive(std::string_view path) {
    return platform::HasDriveLetter(path);
}

std::string ResolveHostPath(std::string_view path, const platform::DriveTable& drives) {
    return drives.ResolvePath(path);
}

}  // namespace qp
