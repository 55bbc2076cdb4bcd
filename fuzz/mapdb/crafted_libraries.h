// Map libraries of the shapes that a crafted file can take to make a frame or a
// search do more work than its size asks for, written at any size, and a
// well-formed library of the same size to measure them against. The tests
// count the work each costs; `make_crafted_map_libraries` writes them into
// the fuzz corpora.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qp::fuzzing {

enum class CraftedShape {
    // One map of a square of empty cells: as much work for its size as a
    // well-formed library asks for.
    kWellFormed,
    // One row of cells, every one naming one nested grid of one row of cells
    // that spans the whole map.
    kSharedNestedGrid,
    // As kSharedNestedGrid, with the nested grid's cell count raised so
    // that its read fails only at the end of the file.
    kUnreadableSharedGrid,
    // One row of tall thin cells, every one naming one nested grid of rows
    // as wide as the map: each cell reaches every row.
    kTallCellsOverWideRows,
    // Many entries of the map table naming one map record, whose grid's
    // cells each hold a category list.
    kManyEntriesOneMap,
};

inline constexpr CraftedShape kCraftedShapes[] = {
    CraftedShape::kWellFormed,
    CraftedShape::kSharedNestedGrid,
    CraftedShape::kUnreadableSharedGrid,
    CraftedShape::kTallCellsOverWideRows,
    CraftedShape::kManyEntriesOneMap,
};

[[nodiscard]] const char* CraftedShapeName(CraftedShape shape);

// A library of the shape of about `bytes` bytes (from 1 KB to 262 KB).
[[nodiscard]] std::vector<uint8_t> CraftedLibrary(CraftedShape shape, size_t bytes);

}  // namespace qp::fuzzing
