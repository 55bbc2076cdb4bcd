/*
 * Lays out lists of waypoints, routes or icons on a grid of 80 columns by 45 rows and paints them
 * on a paged device. A run measures the texts first to settle the columns, then walks the items
 * with one running row number that decides where pages break. Pages outside the wanted range are
 * walked without drawing, so page numbers and the total stay right. The page count is computed
 * apart from the run by the same row arithmetic, so a change to heading heights, spacing or break
 * limits has to be made in both. The painter surface opens its painter at the first drawing and
 * reports at the end whether anything was printed.
 */
#include "program/editors/print_lists.h"

#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "program/data/position_text.h"

namespace ktv {
namespace {

// Data starts at row 5 below a heading that begins at row 2, so rows 5 to 39 hold the 35 items of
// kItemsPerPage; the two constants must change together.
constexpr int16_t kLastDataRow = 39;
constexpr int16_t kPageNumberColumn = 39;
constexpr int16_t kPageNumberRow = 41;
constexpr int16_t kRuleEndColumn = 71;
// The right margin: as far from the paper's right edge as the first column
// is from its left.
constexpr int16_t kRightMarginColumn = 75;
// The least room of the name column when the columns after it move back.
constexpr int16_t kLeastNameColumns = 8;
constexpr int kItemsPerPage = 35;
constexpr int kFontPoints = 12;

QFont PrintFont() {
    QFont font;
    font.setPointSize(kFontPoints);
    return font;
}

// Called after begin has succeeded, because QPainter::begin resets the font and pen to defaults.
void SetUpPainter(QPainter& painter) {
    painter.setFont(PrintFont());
    painter.setPen(Qt::black);
}

void DrawText(QPainter& painter, double x, double y, const std::string& text) {
    // The text's top-left corner at the point, as the printer object prints.
    const QFontMetricsF metrics(painter.font(), painter.device());
    // QPainter places text by its baseline, so the ascent is added to bring the top of the text to
    // y.
    painter.drawText(QPointF(x, y + metrics.ascent()), QString::fromLocal8Bit(text.c_str()));
}

}  // namespace

PainterSurface::PainterSurface(QPagedPaintDevice& device) : device_(device) {}
PainterSurface::~PainterSurface() { (void)End(); }

// Begins painting at the first call, which opens the first sheet. A painter that failed to begin
// is kept, so later calls return null without trying the device again.
QPainter* PainterSurface::Painter() {
    if (!painter_) {
        painter_ = std::make_unique<QPainter>();
        if (painter_->begin(&device_)) {
            SetUpPainter(*painter_);
        }
    }
    // A device that would not begin takes no drawing; End says it failed.
    return painter_->isActive() ? painter_.get() : nullptr;
}

double PainterSurface::Width() const { return device_.width(); }
double PainterSurface::Height() const { return device_.height(); }
void PainterSurface::Text(double x, double y, const std::string& text) {
    if (QPainter* painter = Painter()) {
        DrawText(*painter, x, y, text);
    }
}
// Uses the same font as the painter, so the columns fitted and the texts shortened by these widths
// agree with what is drawn.
double PainterSurface::TextWidth(const std::string& text) const {
    // Measured on the device without painting on it: a job that draws
    // nothing makes no sheet.
    return QFontMetricsF(PrintFont(), &device_).horizontalAdvance(QString::fromLocal8Bit(text.c_str()));
}
void PainterSurface::Line(double x1, double y1, double x2, double y2) {
    if (QPainter* painter = Painter()) {
        painter->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
}
void PainterSurface::Picture(double x, double y, const QImage& picture) {
    QPainter* painter = Painter();
    if (painter == nullptr || picture.isNull()) {
        return;
    }
    // Its own size is its size on screen: a printer has many more dots to the
    // inch, and a symbol drawn dot for dot would be a speck.
    constexpr double kMetresPerInch = 0.0254;
    // A picture without a stated resolution counts as 96 dots to the inch. At that resolution, 32
    // pixels on a 600 dpi device become 32 * 600 / 96 = 200 dots.
    const double dpi_x = picture.dotsPerMeterX() > 0 ? picture.dotsPerMeterX() * kMetresPerInch : 96.0;
    const double dpi_y = picture.dotsPerMeterY() > 0 ? picture.dotsPerMeterY() * kMetresPerInch : 96.0;
    const QRectF target(x, y, picture.width() * device_.logicalDpiX() / dpi_x,
                        picture.height() * device_.logicalDpiY() / dpi_y);
    painter->drawImage(target, picture);
}
// Does nothing before the first drawing, since beginning the painter already supplies the first
// sheet.
void PainterSurface::NewSheet() {
    if (painter_ && painter_->isActive()) {
        device_.newPage();
    }
}
// Drops the painter, so a second call, such as the destructor's after an explicit one, answers
// Nothing, and later drawing would begin a new print.
PainterSurface::Ended PainterSurface::End() {
    if (!painter_) {
        return Ended::Nothing;
    }
    // A painter that could not begin (no printer, a file that cannot be
    // written) has drawn nothing anywhere.
    const bool printed = painter_->isActive() && painter_->end();
    painter_.reset();
    return printed ? Ended::Printed : Ended::Failed;
}

int16_t CountPages(const GPSData& data, PrintKind kind, const std::vector<int16_t>& items) {
    if (kind != PrintKind::Routes) {
        const int n = static_cast<int>(items.size());
        // Rounds up: 35 items give 1 page, 36 give 2, and an empty list gives 0.
        return static_cast<int16_t>((n + kItemsPerPage - 1) / kItemsPerPage);
    }
    // The job's own layout: a heading of three rows and a row per point, two
    // blank rows between routes, data resuming at row 5 on a new page.
    int pages = 1;
    int row = 2;
    // Tells whether the page reached so far holds anything; a last page opened but left bare is
    // taken off at the end.
    bool has_content = false;
    for (const int16_t item : items) {
        const RouteObject* route = data.Route(item);
        if (route == nullptr) {
            continue;
        }
        has_content = true;
        row += 3 + route->NumWaypoints();
        // Each break carries on at row 5, below the repeated heading. A route of 35 points gives 2
        // + 3 + 35 = 40, which opens page 2 at row 5 with no point on it yet. If no route follows,
        // that page is not counted.
        while (row > kLastDataRow) {
            ++pages;
            has_content = false;
            row -= kItemsPerPage;
        }
        if (row > 5) {
            has_content = true;
        }
        row += 2;
        // The same limit as in AdvanceRow: a route that would start at row 36 or later goes to row
        // 2 of a new page.
        if (row > 35) {
            ++pages;
            has_content = false;
            row = 2;
        }
    }
    if (!has_content) {
        --pages;
    }
    return static_cast<int16_t>(pages);
}

ListPrintJob::ListPrintJob(const GPSData& data, PrintKind kind, std::vector<int16_t> items)
    : data_(data), kind_(kind), items_(std::move(items)) {
    if (kind_ == PrintKind::Routes) {
        // A route deleted since it was listed has nothing to print; leaving it
        // out keeps the layout the same as the page count's.
        std::erase_if(items_, [this](int16_t n) { return data_.Route(n) == nullptr; });
    }
}

// Turns grid columns and rows into device units; Run must have set the target and both units
// before.
void ListPrintJob::PrintPosition(int16_t column, int16_t row, const std::string& text) {
    target_->Text(column * column_unit_, row * row_unit_, text);
}

void ListPrintJob::PrintRule(int16_t& row) {
    target_->Line(column_start_[0] * column_unit_, row * row_unit_, kRuleEndColumn * column_unit_,
                  row * row_unit_);
    ++row;
}

// Moves on by one row even when there are no cells. The last cell is printed in full, having no
// column after it to run into.
void ListPrintJob::PrintRow(int16_t& row, const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size() && i < 7; ++i) {
        // A text before another keeps a column's width of room before it.
        const bool last = i + 1 == cells.size() || i + 1 == std::size(column_start_);
        PrintPosition(column_start_[i], row,
                      last ? cells[i]
                           : Shortened(cells[i], static_cast<int16_t>(column_start_[i + 1] - column_start_[i] - 1)));
    }
    ++row;
}

// Returns the text unchanged if it fits in the given number of columns, otherwise its longest
// start that fits together with "...", or an empty text if not even one character does.
std::string ListPrintJob::Shortened(const std::string& text, int16_t room) const {
    const double width = room * column_unit_;
    if (target_->TextWidth(text) <= width) {
        return text;
    }
    // Cut between characters, never inside the bytes of one; the longest
    // start that fits is searched in halves, so a long text costs few
    // measures.
    std::vector<size_t> cuts;
    for (size_t at = 1; at < text.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so no cut falls before them. In
        // "Zürich" the ü fills bytes 1 and 2, which leaves cuts at 1, 3, 4, 5 and 6.
        if ((text[at] & 0xC0) != 0x80) {
            cuts.push_back(at);
        }
    }
    const auto fits = [&](size_t cut) { return target_->TextWidth(text.substr(0, cut) + "...") <= width; };
    // The halving relies on longer starts being wider: the cuts that fit come first, and the one
    // before the partition point is the longest of them.
    const auto past = std::partition_point(cuts.begin(), cuts.end(), fits);
    return past == cuts.begin() ? std::string() : text.substr(0, *(past - 1)) + "...";
}

void ListPrintJob::PrintHeading(int16_t& row, const std::vector<std::string>& titles) {
    // Kept even when this page is not printed, because the list may run on to a page that is and
    // needs the continued heading there.
    continued_title_ = titles[0] + " (Continued)";
    const std::vector<std::string> columns(titles.begin() + 1, titles.end());
    if (!columns.empty()) {
        continued_columns_ = columns;
    }
    if (!printing_this_page_) {
        row += 3;
        return;
    }
    PrintPosition(column_start_[0], row, titles[0]);
    ++row;
    PrintRule(row);
    PrintRow(row, columns);
    if (columns.empty()) {
        // A heading takes three rows also without column titles.
        return;
    }
}

// Called between items, when more is to come. The row ends at 5 after a break whether or not the
// page is printed, so the layout does not depend on the chosen range.
void ListPrintJob::CheckPageBreak(int16_t& row) {
    if (row > kLastDataRow) {
        NewPage();
        row = 2;
        if (printing_this_page_) {
            PrintRow(row, {continued_title_});
            PrintRule(row);
            PrintRow(row, continued_columns_);
        } else {
            row = 5;
        }
    }
    // Lets the caller act at rows 10, 20 and 30, also on pages that are skipped, so a long walk
    // can still be stopped.
    if (row % 10 == 0) {
        Yield();
    }
}

// Leaves two blank rows between routes. A break here prints no continued heading, as the next
// route's own heading follows at once.
void ListPrintJob::AdvanceRow(int16_t& row) {
    row += 2;
    if (row >= 36) {
        NewPage();
        row = 2;
    }
}

void ListPrintJob::NewPage() {
    ++Page;
    const bool finished_was_printed = printing_this_page_;
    printing_this_page_ = job_first_ <= Page && Page <= job_last_;
    // A sheet is ended only between two printed pages. For the range 3 to 4, page 3 uses the sheet
    // the device starts with, one new sheet comes before page 4, and page 5 adds none.
    if (finished_was_printed && printing_this_page_) {
        target_->NewSheet();
        if (page_started) {
            page_started();
        }
        Yield();
    }
    PageNumber();
}

void ListPrintJob::PageNumber() {
    if (printing_this_page_) {
        PrintPosition(kPageNumberColumn, kPageNumberRow, std::to_string(Page));
    }
}

void ListPrintJob::Yield() {
    if (yield) {
        yield();
    }
}

std::vector<std::string> ListPrintJob::PointCells(const WaypointObject& waypoint) const {
    return {std::to_string(waypoint.WptIndex() + 1), waypoint.WptName(), FormatLatitude(waypoint.Y()),
            FormatLongitude(waypoint.X())};
}

// Moves columns right until each text fits, then takes back what passes the right margin at the
// cost of the name column. It measures all items, whatever pages are printed, so every range gets
// the same columns. The titles must match the four cells of a row.
void ListPrintJob::FitColumns(const std::vector<std::string>& titles) {
    std::vector<std::vector<std::string>> rows{titles};
    for (const int16_t item : items_) {
        if (kind_ == PrintKind::Waypoints) {
            if (const WaypointObject* waypoint = data_.Waypoint(item)) {
                rows.push_back(PointCells(*waypoint));
            }
        } else if (kind_ == PrintKind::Icons) {
            if (const IconObject* icon = data_.Icon(item)) {
                rows.push_back(
                    {std::to_string(icon->IcnIndex() + 1), "", FormatLatitude(icon->Y()), FormatLongitude(icon->X())});
            }
        } else if (const RouteObject* route = data_.Route(item)) {
            for (const int16_t point : route->Waypoints()) {
                if (const WaypointObject* waypoint = data_.Waypoint(point)) {
                    rows.push_back(PointCells(*waypoint));
                }
            }
        }
    }
    for (size_t column = 0; column + 1 < titles.size(); ++column) {
        double widest = 0;
        for (const std::vector<std::string>& cells : rows) {
            widest = std::max(widest, target_->TextWidth(cells[column]));
        }
        // A column's width of room between the widest text and the next.
        const auto reach = static_cast<int16_t>(column_start_[column] + std::ceil(widest / column_unit_) + 1);
        column_start_[column + 1] = std::max(column_start_[column + 1], reach);
    }
    const size_t last = titles.size() - 1;
    double widest = 0;
    for (const std::vector<std::string>& cells : rows) {
        widest = std::max(widest, target_->TextWidth(cells[last]));
    }
    const auto end = static_cast<int16_t>(column_start_[last] + std::ceil(widest / column_unit_));
    // If the last column ends at 85, it is 10 past the margin. With the name at 13 and the
    // latitude at 34, up to 34 - 13 - 8 = 13 can be given up, so both position columns move back
    // by 10 and longer names are shortened when printed.
    const auto back = std::min<int16_t>(static_cast<int16_t>(end - kRightMarginColumn),
                                        static_cast<int16_t>(column_start_[2] - column_start_[1] - kLeastNameColumns));
    if (back > 0) {
        for (size_t column = 2; column <= last; ++column) {
            column_start_[column] = static_cast<int16_t>(column_start_[column] - back);
        }
    }
}

// Starts at page 1 whatever the range is. When Quit stops the walk, the method returns without
// setting TotalPages.
void ListPrintJob::Run(PrintSurface& target, int16_t first, int16_t last) {
    Page = 1;
    job_first_ = first;
    job_last_ = last;
    target_ = &target;
    printing_this_page_ = job_first_ <= 1 && 1 <= job_last_;
    column_unit_ = target.Width() / 80.0;
    row_unit_ = target.Height() / 45.0;
    const bool icons = kind_ == PrintKind::Icons;
    // The starts are set anew for each run because FitColumns changes them; it also needs the
    // target and column unit assigned above.
    column_start_[0] = 5;
    column_start_[1] = static_cast<int16_t>(column_start_[0] + 8);
    column_start_[2] = static_cast<int16_t>(column_start_[1] + (icons ? 5 : 15));
    column_start_[3] = static_cast<int16_t>(column_start_[2] + 13);
    FitColumns({"Number", icons ? "Icon" : "Name", "Latitude", "Longitude"});
    PageNumber();
    // An empty list leaves a page with just its number, if page 1 is in the range.
    if (items_.empty()) {
        TotalPages = Page;
        return;
    }
    int16_t row = 2;
    const size_t count = items_.size();
    // Waypoints and icons: one row per item, the pages breaking between items.
    // An item gone since it was listed keeps its row empty, so the pages
    // break where the count said.
    const auto item_rows = [&](const std::function<bool(int16_t item)>& print_row) {
        for (size_t i = 0; i < count; ++i) {
            // Either print_row draws and PrintRow advances the row, or the row is advanced here,
            // so each item takes exactly one row.
            if (!printing_this_page_ || !print_row(items_[i])) {
                ++row;
            }
            // No check after the last item: a list of exactly 35 ends with the row at 40 and must
            // not open an empty second page.
            if (i + 1 < count) {
                CheckPageBreak(row);
            }
            // Tested after the page check, since the yield callback run there may be what sets it.
            if (Quit) {
                return false;
            }
        }
        return true;
    };
    switch (kind_) {
        case PrintKind::Waypoints:
            PrintHeading(row, {"Waypoints", "Number", "Name", "Latitude", "Longitude"});
            if (!item_rows([&](int16_t item) {
                    const WaypointObject* waypoint = data_.Waypoint(item);
                    if (waypoint != nullptr) {
                        PrintRow(row, PointCells(*waypoint));
                    }
                    return waypoint != nullptr;
                })) {
                return;
            }
            break;
        case PrintKind::Routes:
            for (size_t i = 0; i < count; ++i) {
                const RouteObject* route = data_.Route(items_[i]);
                PrintHeading(row, {"Route " + std::to_string(route->RteIndex() + 1) + ": " + route->RteName(),
                                   "Number", "Name", "Latitude", "Longitude"});
                const std::vector<int16_t>& points = route->Waypoints();
                const bool another_route = i + 1 < count;
                for (size_t j = 0; j < points.size(); ++j) {
                    const WaypointObject* waypoint = data_.Waypoint(points[j]);
                    if (printing_this_page_ && waypoint != nullptr) {
                        PrintRow(row, PointCells(*waypoint));
                    } else {
                        ++row;
                    }
                    // After the last point of a route the check is made only if another route
                    // follows, which matches the bare last page CountPages leaves out.
                    if (j + 1 < points.size() || another_route) {
                        CheckPageBreak(row);
                    }
                    if (Quit) {
                        return;
                    }
                }
                if (another_route) {
                    AdvanceRow(row);
                }
            }
            break;
        case PrintKind::Icons:
            PrintHeading(row, {"Icons", "Number", "Icon", "Latitude", "Longitude"});
            if (!item_rows([&](int16_t item) {
                    const IconObject* icon = data_.Icon(item);
                    if (icon == nullptr) {
                        return false;
                    }
                    if (symbol_picture) {
                        // Drawn a fifth of a row higher than the text of its row, in the column
                        // whose cell is left empty below.
                        target.Picture(column_start_[1] * column_unit_, row * row_unit_ - row_unit_ / 5,
                                       symbol_picture(icon->IcnSymbol()));
                    }
                    PrintRow(row, {std::to_string(icon->IcnIndex() + 1), "", FormatLatitude(icon->Y()),
                                   FormatLongitude(icon->X())});
                    return true;
                })) {
                return;
            }
            break;
    }
    // The number of pages laid out, including those outside the printed range.
    TotalPages = Page;
}

}  // namespace ktv
