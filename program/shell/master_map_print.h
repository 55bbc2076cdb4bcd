// What the map print reads from the master-map window: its hidden map page,
// the page's size on screen, the zoom box's text and the view's distance
// unit. Kept apart from map_print.h because it needs the master-map window,
// which lives above the shell; only the program and its tests include it.
#pragma once

#include <QComboBox>
#include <optional>

#include "platform/forms/bitmap_image.h"
#include "platform/forms/picture_box.h"
#include "program/custommap/master_map.h"
#include "program/shell/map_print.h"

namespace ktv {

// None before the window has loaded (no map page yet).
[[nodiscard]] inline std::optional<MapPrintPicture> MasterMapPicture(const FrmPelorin& window) {
    platform::PictureBox* page = window.picMapView();
    if (page == nullptr) {
        return std::nullopt;
    }
    MapPrintPicture map;
    map.picture = platform::ToQImage(page->Image());
    map.width_twips = page->Width();
    map.height_twips = page->Height();
    if (const QComboBox* zoom = window.cboZoomRange()) {
        map.zoom_range = zoom->currentText().toStdString();
    }
    if (const MapWindowObject* view = window.TheWindow()) {
        map.distance_units = view->DistanceUnits;
    }
    return map;
}

}  // namespace ktv
