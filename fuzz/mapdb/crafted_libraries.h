// Map libraries of the shapes that a crafted file can take to make a load, a
// frame or a search do more work than its size asks for, written at any size,
// and well-formed libraries of the same size to measure them against. The
// tests count the work each costs and a benchmark times it;
// `make_crafted_map_libraries` writes them into the fuzz corpora.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "control/mapdb/library/map_library_file.h"

namespace qp::fuzzing {

enum class CraftedShape {
    // One map of a square of empty cells.
    kWellFormed,
    // One map of a square of cells, each holding named places: a frame and a
    // search read every byte of its grid and draw or offer every place.
    kWellFormedPlaces,
    // Many categories of their own names and blocks, and many maps of their
    // own records with outlines: what a load reads, each once.
    kWellFormedTables,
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
    // Cells whose lists name, entry after entry, a category whose template
    // cannot be read (its block ends one byte short of it).
    kUnreadableTemplate,
    // Cells that all name one long list of entries that a walk passes over:
    // seventeen categories whose templates cannot be read, and a category
    // that does not exist.
    kPassedOverEntries,
    // Many entries of the map table naming one map record with a long
    // outline.
    kManyEntriesOneOutline,
    // One row of cells whose lists are the tails of one long list, the first
    // cell's the shortest, the last cell's the whole: each entry names a
    // block of one place of its own.
    kOverlappingLists,
    // Many categories of one name whose blocks differ in their last byte
    // only; opened twice, as two libraries of one scan.
    kSameNamedCategories,
    // Many categories naming one large category block.
    kOneBlockManyCategories,
    // Many categories naming blocks that overlap: each begins a byte after
    // the one before and runs to the same end. Reading each block once costs
    // the square of the file's size: the load is refused past its bound.
    kOverlappingBlocks,
    // The places of kWellFormedPlaces with their category and the map's
    // layer drawn at kCraftedManyLevels levels: a frame draws the places at
    // every level. Well-formed, and measured as the others are.
    kWellFormedPlacesAtLevels,
    // One line whose road-name list names one road name of two long texts
    // once for every byte of the file: a position search composes its name.
    kRepeatedRoadName,
    // Places whose names are composed from text-index lists that name one
    // long text once for every few bytes of the file.
    kLongTextIndexList,
    // One line of many segments across the map, drawn with a pen as wide as
    // a style can ask for.
    kWidePen,
    // One place of many positions that all carry one label: a long label
    // text and a four-text record of long texts, which a text search reads
    // for each position it offers.
    kManyLabels,
    // Many lines of one road through the map's centre, which all name its
    // road name of two long texts: a position search there composes the
    // name of each.
    kLinesOfOneLongRoadName,
};

// The levels of kWellFormedPlacesAtLevels.
inline constexpr uint8_t kCraftedManyLevels = 8;

inline constexpr CraftedShape kCraftedShapes[] = {
    CraftedShape::kWellFormed,
    CraftedShape::kWellFormedPlaces,
    CraftedShape::kWellFormedTables,
    CraftedShape::kSharedNestedGrid,
    CraftedShape::kUnreadableSharedGrid,
    CraftedShape::kTallCellsOverWideRows,
    CraftedShape::kManyEntriesOneMap,
    CraftedShape::kUnreadableTemplate,
    CraftedShape::kPassedOverEntries,
    CraftedShape::kManyEntriesOneOutline,
    CraftedShape::kOverlappingLists,
    CraftedShape::kSameNamedCategories,
    CraftedShape::kOneBlockManyCategories,
    CraftedShape::kOverlappingBlocks,
    CraftedShape::kWellFormedPlacesAtLevels,
    CraftedShape::kRepeatedRoadName,
    CraftedShape::kLongTextIndexList,
    CraftedShape::kWidePen,
    CraftedShape::kManyLabels,
    CraftedShape::kLinesOfOneLongRoadName,
};

[[nodiscard]] const char* CraftedShapeName(CraftedShape shape);
// A library as a well-formed file has it.
[[nodiscard]] bool CraftedShapeIsWellFormed(CraftedShape shape);
// A well-formed library of one level, which the others are measured against.
[[nodiscard]] bool CraftedShapeIsBaseline(CraftedShape shape);
// A shape whose cost shows when two copies of it are opened in one scan.
[[nodiscard]] bool CraftedShapeIsOpenedTwice(CraftedShape shape);
// A shape whose load passes its bounds: the library is refused.
[[nodiscard]] bool CraftedShapeIsRefused(CraftedShape shape);

// A library of the shape of about `bytes` bytes (from 1 KB to 262 KB).
[[nodiscard]] std::vector<uint8_t> CraftedLibrary(CraftedShape shape, size_t bytes);
// The places of kWellFormedPlaces drawn at `levels` levels (1 to 255).
[[nodiscard]] std::vector<uint8_t> WellFormedPlacesAtLevels(size_t bytes, uint8_t levels);

// Every layer that the libraries' maps name, once, at the most levels any of
// them has, by code: the layers a whole frame of them draws.
[[nodiscard]] std::vector<MapLayerEntry> LayersOf(const std::vector<CountedPtr<MapLibraryFile>>& libraries);

}  // namespace qp::fuzzing
