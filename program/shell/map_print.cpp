#include "program/shell/map_print.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "platform/forms/common_dialog.h"
#include "platform/forms/dialogs.h"
#include "program/shell/main_window.h"
#include "program/shell/print_form.h"

namespace ktv {
namespace {

constexpr double kTwipsPerInch = 1440.0;
// The text band above the picture, and where its two lines stand.
constexpr double kBandTwips = 300;
constexpr double kNoticeTwips = 200;
constexpr double kScalePoints = 10;
constexpr double kNoticePoints = 5;

struct UnitNames {
    const char* one;
    const char* many;
};
constexpr UnitNames kUnits[] = {
    {"mile", "miles"}, {"nautical mile", "nautical miles"}, {"kilometer", "kilometers"}, {"map unit", "map units"}};

// The painter's font at `points`.
QFont FontOf(const QPainter& painter, double points) {
    QFont font = painter.font();
    font.setPointSizeF(points);
    return font;
}

// One line with its top at (x, y), in device units.
void TextAt(QPainter& painter, double points, double x, double y, const std::string& text) {
    const QFont font = FontOf(painter, points);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    painter.drawText(QPointF(x, y + metrics.ascent()), QString::fromStdString(text));
}

// The PDF file that UseDefaultPdf chose last; a printer still pointing there
// has no file of the user's.
std::string& LastDefaultPdf() {
    static std::string path;
    return path;
}

}  // namespace

const char* const kMapNotice =
    "Printed with KTV 6. For planning only: not for navigation. Map data may be incomplete or out of date.";

std::optional<std::string> MapScaleLine(const std::string& zoom_range, double picture_width_twips,
                                        int32_t distance_units) {
    double zoom = 0;
    try {
        zoom = StrictNumber(zoom_range);
    } catch (const SettingsValueError&) {
        return std::nullopt;
    }
    if (!std::isfinite(zoom) || zoom <= 0 || !std::isfinite(picture_width_twips) || picture_width_twips <= 0) {
        return std::nullopt;
    }
    const UnitNames& unit = kUnits[distance_units >= 0 && distance_units <= 3 ? distance_units : 0];
    // Distance per inch of paper, to one decimal (halves to even).
    const double per_inch = std::nearbyint(zoom / (picture_width_twips / kTwipsPerInch) * 10.0) / 10.0;
    if (per_inch < 1) {
        return std::string("Map Scale = 1 inch is less than a ") + unit.one + ".";
    }
    return "Map Scale = " + DecimalText(per_inch, 15) + " " + unit.many + " per inch.";
}

bool PrintMap(const MapPrintPicture& map, int32_t orientation, QPagedPaintDevice& device) {
    (void)device.setPageOrientation(orientation == platform::cdlLandscape ? QPageLayout::Landscape
                                                                          : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&device)) {
        return false;
    }
    const bool has_picture = !map.picture.isNull() && map.width_twips > 0 && map.height_twips > kBandTwips;
    const double x_per_twip = device.logicalDpiX() / kTwipsPerInch;
    const double y_per_twip = device.logicalDpiY() / kTwipsPerInch;
    // The picture stands where it would from the top of the sheet, the band
    // of its top 300 twips hidden, or lower where the notice's line, tails of
    // its letters included, would reach into it: the text never covers the
    // map's top place names.
    const double notice_bottom =
        kNoticeTwips * y_per_twip + QFontMetricsF(FontOf(painter, kNoticePoints), painter.device()).height();
    const double picture_top = std::max(kBandTwips * y_per_twip, std::ceil(notice_bottom) + 1);
    // The picture fills the sheet below the text as far as its shape lets it,
    // larger or smaller than on screen; the scale line measures the printed
    // width. How much larger, on a sheet `width` by `height` device units:
    const auto fit = [&](double width, double height) {
        return std::min(width / x_per_twip / map.width_twips,
                        (height - picture_top) / y_per_twip / (map.height_twips - kBandTwips));
    };
    // A map whose shape is the sheet's turned (wider than high on an upright
    // sheet, say) is turned a quarter with its lines of text where that
    // prints it a tenth larger or more: it fills the sheet as a sheet of the
    // other orientation would show it.
    double page_width = device.width();
    double page_height = device.height();
    if (has_picture && fit(page_height, page_width) > 1.1 * fit(page_width, page_height)) {
        painter.translate(0, page_height);
        painter.rotate(-90);
        std::swap(page_width, page_height);
    }
    double printed_width = map.width_twips;
    if (has_picture) {
        printed_width = map.width_twips * fit(page_width, page_height);
        const double band_pixels = kBandTwips * map.picture.height() / map.height_twips;
        const QRectF source(0, band_pixels, map.picture.width(), map.picture.height() - band_pixels);
        const QRectF target(0, picture_top, printed_width * x_per_twip,
                            (map.height_twips - kBandTwips) * fit(page_width, page_height) * y_per_twip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, map.picture, source);
    }
    painter.setPen(Qt::black);
    if (const auto line = MapScaleLine(map.zoom_range, printed_width, map.distance_units)) {
        TextAt(painter, kScalePoints, 0, 0, *line);
    }
    TextAt(painter, kNoticePoints, 0, kNoticeTwips * y_per_twip, kMapNotice);
    return painter.end();
}

std::string DefaultPrintFolder(const std::string& data_folder, const std::string& documents) {
    const std::string shown = documents.empty()
                                  ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()
                                  : documents;
    std::error_code error;
    if (!shown.empty() && std::filesystem::is_directory(shown, error)) {
        return shown;
    }
    std::filesystem::create_directories(data_folder, error);
    return data_folder;
}

std::string PdfFileOf(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName().toStdString() : std::string();
}

std::string UseDefaultPdf(QPrinter& printer, const std::string& folder, const std::string& title) {
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty() && printer.isValid()) {
        return {};
    }
    const std::string chosen = PdfFileOf(printer);
    if (!chosen.empty() && chosen != LastDefaultPdf()) {
        return {};
    }
    // A file of its own for every print: an earlier one is never overwritten.
    const std::filesystem::path base(folder);
    std::filesystem::path path = base / (title + ".pdf");
    std::error_code error;
    for (int n = 2; std::filesystem::exists(path, error) && n < 100000; ++n) {
        path = base / (title + " (" + std::to_string(n) + ").pdf");
    }
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path.string()));
    LastDefaultPdf() = path.string();
    return path.string();
}

void PrintMasterMap(FrmMain& main, const std::function<std::optional<MapPrintPicture>()>& source) {
    const std::optional<MapPrintPicture> map = source ? source() : std::nullopt;
    if (!map) {
        return;
    }
    QPrinter& printer = platform::SystemPrinter();
    (void)UseDefaultPdf(printer, DefaultPrintFolder(main.DataFolder()), "Master Map");
    // The orientation of the last printer set-up (portrait before any).
    int32_t orientation = platform::cdlPortrait;
    if (const auto* dialog = main.findChild<platform::CommonDialog*>("dlgCommonDialog")) {
        orientation = dialog->Orientation;
    }
    if (!PrintMap(*map, orientation, printer)) {
        platform::MsgBox("The master map could not be printed.", platform::vbCritical);
        return;
    }
    const std::string pdf = PdfFileOf(printer);
    if (!pdf.empty()) {
        platform::MsgBox("The master map was printed to the file\r\n" + pdf, platform::vbInformation);
    }
}

void InstallMapPrint(FrmMain& main, std::function<std::optional<MapPrintPicture>()> source) {
    main.SetClickHandler("mnuPrintMap", [&main, source = std::move(source)] { PrintMasterMap(main, source); });
}

}  // namespace ktv
