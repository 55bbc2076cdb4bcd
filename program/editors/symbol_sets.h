// The program's three built-in sets of waypoint and icon symbols (15, 28 and 44
// symbols), with their pictures, masks, small pictures and names; the choice of
// the set that fits a unit's symbol count; and the symbol record that drawing
// asks for by symbol number.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "program/data/window_view.h"

namespace ktv {

// A bitmap cut into Rows x Cols equal cells, numbered from 0 left to right,
// row after row.
struct PictureClip {
    platform::Bitmap Picture{0, 0};
    int32_t Rows = 1;
    int32_t Cols = 1;
    int32_t CellWidth = 0;
    int32_t CellHeight = 0;
    // The picture of cell n; an empty bitmap for a cell outside the grid.
    [[nodiscard]] platform::Bitmap GraphicCell(int32_t n) const;
};

// One symbol set: picture n + 1 of the image lists and name n belong to symbol n.
struct SymbolSet {
    PictureClip pccIcons;
    PictureClip pccIconsErase;  // the masks: black on the symbol's pixels
    PictureClip pccSmallIcons;
    std::vector<std::string> lstIcons;
    std::vector<QImage> imlIcons;       // index i holds picture i + 1
    std::vector<QImage> imlSmallIcons;  // index i holds picture i + 1
    [[nodiscard]] int32_t Count() const { return pccIcons.Rows * pccIcons.Cols; }
};

// The never-shown holder of the three sets and of the layer-tree pictures.
class FrmIcons {
public:
    // Built (our own artwork) on first use and kept for the run.
    static const FrmIcons& Instance();

    [[nodiscard]] const SymbolSet& Set(int32_t k) const { return sets_[static_cast<size_t>(k < 0 || k > 2 ? 2 : k)]; }
    PictureClip pccLayerIcons;
    std::vector<QImage> imlLayerIcons;
    PictureClip pccHourGlass;
    // Mouse pointers of the map modes: drop waypoints, drop route waypoints,
    // drop icons, draw a border (32 x 32, the hot spot at the arrow's tip,
    // pixel 0, 0).
    QImage imgArrowWpt;
    QImage imgArrowRte;
    QImage imgArrowIcn;
    QImage imgArrowPoly;

private:
    FrmIcons();
    // The load step: names trimmed, image lists filled from the picture clips.
    void Form_Load();
    SymbolSet sets_[3];
};

// The set whose symbol count equals `count`, set 2 when none does.
[[nodiscard]] int32_t SymbolSetForCount(int32_t count);

// The symbol record of `WaypointSymbol` in the set: a number outside the set is
// set to 0 first. A set of no cells gives a record without pictures.
[[nodiscard]] SymbolObject GetWaypointPicture(const SymbolSet& set, int32_t& WaypointSymbol);

// The widest set: the one in force while no unit is linked (the program starts
// with 42 symbols, which no set matches).
inline constexpr int32_t kWidestSymbolSet = 2;

// The view state's symbol members, pointed at the set in force: the 28-symbol
// set at start, re-pointed when the unit's symbol count changes. A record may
// hold a symbol beyond the set in force (a file written with the program's own
// set, with a unit of fewer symbols linked): it is shown as the unit shows it,
// with symbol 0's picture and name, as the map draws it. The record keeps its
// number.
class SymbolSetInForce {
public:
    SymbolSetInForce() : set_(&FrmIcons::Instance().Set(1)) {}
    void UseSetForCount(int32_t count) { set_ = &FrmIcons::Instance().Set(SymbolSetForCount(count)); }
    [[nodiscard]] const SymbolSet& Set() const { return *set_; }
    [[nodiscard]] const PictureClip& pccIcons() const { return set_->pccIcons; }
    [[nodiscard]] const PictureClip& pccIconsErase() const { return set_->pccIconsErase; }
    [[nodiscard]] const std::vector<std::string>& lstIconNames() const { return set_->lstIcons; }
    [[nodiscard]] const std::vector<QImage>& imlIcons() const { return set_->imlIcons; }
    [[nodiscard]] const std::vector<QImage>& imlSmallIcons() const { return set_->imlSmallIcons; }
    // The symbol record: a number no set has is set to 0 first.
    [[nodiscard]] SymbolObject GetWaypointPicture(int32_t& WaypointSymbol) const {
        return ktv::GetWaypointPicture(*set_, WaypointSymbol);
    }
    // Name of symbol n.
    [[nodiscard]] std::string Name(int32_t n) const;
    // Picture n (from 1) of the image lists, that of symbol n - 1.
    [[nodiscard]] QImage SmallPicture(int32_t picture) const;
    [[nodiscard]] QImage LargePicture(int32_t picture) const;

private:
    // The set's entry i for symbol i, symbol 0's for a number it lacks;
    // empty when the set has no entries.
    template <typename T>
    [[nodiscard]] T EntryOf(const std::vector<T> SymbolSet::*list, int32_t symbol) const;

    const SymbolSet* set_;
};

}  // namespace ktv
