// Printing the master map: the map picture as large as the sheet allows under
// a scale line (one inch of paper in the view's distance unit) and a line of
// notice, on one page in the orientation of the last printer set-up. Where the
// machine has no printer, prints go to a new PDF file in a folder the user can
// find, and the user is told which.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QPagedPaintDevice;
class QPrinter;

namespace ktv {

class FrmMain;

// `zoom_range` is the width of the view as the zoom box shows it, in
// `distance_units` (0 statute miles, 1 nautical miles, 2 kilometres, 3 map
// units); `picture_width_twips` the width of the printed picture (1440 to the
// inch). None when the zoom range is not a number or not above 0, or the
// picture has no width: the map then prints without a scale line.
[[nodiscard]] std::optional<std::string> MapScaleLine(const std::string& zoom_range, double picture_width_twips,
                                                      int32_t distance_units);

// The line of notice printed in small type under the scale line.
extern const char* const kMapNotice;

// What a map print takes from the master-map window.
struct MapPrintPicture {
    QImage picture;          // the map page as drawn, in pixels
    double width_twips = 0;  // its size on screen
    double height_twips = 0;
    std::string zoom_range;  // the zoom box's text
    int32_t distance_units = 0;
};

// Draws the map page on one sheet of `device` in `orientation` (1 portrait,
// 2 landscape) and ends the document. The band of the top 300 twips holds the
// two lines of text; the picture shows below it, its own top band hidden, and
// lower where the notice line reaches further, as large as the sheet lets it
// be; a picture that prints a tenth larger turned a quarter (one much wider
// than high on an upright sheet) turns with the text, to fill the sheet. False
// when the device could not start the page.
[[nodiscard]] bool PrintMap(const MapPrintPicture& map, int32_t orientation, QPagedPaintDevice& device);

// Where prints go without a printer: the user's documents folder when there
// is one (`documents`, empty: the desktop's), else the program's data folder,
// made when missing.
[[nodiscard]] std::string DefaultPrintFolder(const std::string& data_folder, const std::string& documents = {});

// Points `printer` at a new PDF file "<title>.pdf" in `folder` ("<title>
// (2).pdf" and so on when that exists) when no printer is set up and the user
// has chosen no file of their own, and returns its path; otherwise leaves the
// printer as it is and returns nothing. A file chosen here earlier counts as
// none chosen, so every print gets a file of its own.
[[nodiscard]] std::string UseDefaultPdf(QPrinter& printer, const std::string& folder, const std::string& title);

// The PDF file the printer writes (a file chosen in the set-up or one of
// UseDefaultPdf); empty when it prints on paper.
[[nodiscard]] std::string PdfFileOf(const QPrinter& printer);

// The File menu's "Print Master Map...": reads the map from `source` (none:
// no master-map window, nothing to print), prints it on the system printer
// (or the default PDF file) in the orientation the printer set-up left in the
// main window's dialog control, and tells the user where a PDF file went or
// that printing failed.
void PrintMasterMap(FrmMain& main, const std::function<std::optional<MapPrintPicture>()>& source);
// Puts PrintMasterMap behind the menu item.
void InstallMapPrint(FrmMain& main, std::function<std::optional<MapPrintPicture>()> source);

}  // namespace ktv
