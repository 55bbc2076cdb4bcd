// Printed lists of waypoints, routes and icons: a page is a grid of 80 columns
// by 45 rows, the columns of the list moved right where the texts before them
// need the room (positions in some formats are wider than the grid gives); each list has a heading, a rule and column
// titles, 35 rows of items per page (rows 5 to 39), a continuation heading on every following page and the page number
// at row 41. Pages outside the chosen range are laid out without drawing, so breaks fall where a full print puts them.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "program/data/gps_data.h"

class QPagedPaintDevice;
class QPainter;

namespace ktv {

enum class PrintKind { Waypoints, Routes, Icons };

// What a job draws on: text with its top-left corner at a point, lines,
// pictures at their own size (as large as on screen), and new sheets; sizes
// in the surface's units.
class PrintSurface {
public:
    virtual ~PrintSurface() = default;
    [[nodiscard]] virtual double Width() const = 0;
    [[nodiscard]] virtual double Height() const = 0;
    virtual void Text(double x, double y, const std::string& text) = 0;
    // How wide `text` is drawn, without drawing it.
    [[nodiscard]] virtual double TextWidth(const std::string& text) const = 0;
    virtual void Line(double x1, double y1, double x2, double y2) = 0;
    virtual void Picture(double x, double y, const QImage& picture) = 0;
    virtual void NewSheet() = 0;
};

// A surface on a paged device (a printer, a PDF writer): painting begins at
// the first drawing, so a job that draws nothing makes no sheet; text in a
// 12-point font of the device's default face.
class PainterSurface : public PrintSurface {
public:
    explicit PainterSurface(QPagedPaintDevice& device);
    ~PainterSurface() override;
    [[nodiscard]] double Width() const override;
    [[nodiscard]] double Height() const override;
    void Text(double x, double y, const std::string& text) override;
    [[nodiscard]] double TextWidth(const std::string& text) const override;
    void Line(double x1, double y1, double x2, double y2) override;
    void Picture(double x, double y, const QImage& picture) override;
    void NewSheet() override;
    // Ends the document: the device prints what was drawn. Says whether there
    // was a document and whether the device took it.
    enum class Ended { Nothing, Printed, Failed };
    Ended End();

private:
    [[nodiscard]] QPainter* Painter();
    QPagedPaintDevice& device_;
    std::unique_ptr<QPainter> painter_;
};

// The list's page count for the chosen items (0-based numbers, list order):
// 35 waypoints or icons a page; routes are laid out as the job lays them.
[[nodiscard]] int16_t CountPages(const GPSData& data, PrintKind kind, const std::vector<int16_t>& items);

// One print job over the chosen items.
class ListPrintJob {
public:
    ListPrintJob(const GPSData& data, PrintKind kind, std::vector<int16_t> items);

    // The picture of symbol n, drawn in an icon row; none: no picture.
    std::function<QImage(int32_t)> symbol_picture;
    // Runs when a printed sheet after the first begins (the progress text).
    std::function<void()> page_started;
    // Lets pending window events run (so Cancel can set Quit).
    std::function<void()> yield;

    bool Quit = false;
    int16_t Page = 0;
    int16_t TotalPages = 0;

    // Lays out every page and draws those from `first` to `last`. Sets
    // TotalPages to the last page laid out, unless Quit stopped it.
    void Run(PrintSurface& target, int16_t first, int16_t last);

private:
    void PrintPosition(int16_t column, int16_t row, const std::string& text);
    void PrintRule(int16_t& row);
    void PrintRow(int16_t& row, const std::vector<std::string>& cells);
    void PrintHeading(int16_t& row, const std::vector<std::string>& titles);
    void CheckPageBreak(int16_t& row);
    void AdvanceRow(int16_t& row);
    void NewPage();
    void PageNumber();
    void Yield();
    [[nodiscard]] std::vector<std::string> PointCells(const WaypointObject& waypoint) const;
    // Moves the columns right where a text of the column before, or its
    // title, would reach into them; where the last column would then pass
    // the right margin, the columns after the name move back, down to a
    // least room for the name, whose texts are then shortened.
    void FitColumns(const std::vector<std::string>& titles);
    // The text as it fits `room` columns: whole, or its start and "...".
    [[nodiscard]] std::string Shortened(const std::string& text, int16_t room) const;

    const GPSData& data_;
    PrintKind kind_;
    std::vector<int16_t> items_;
    PrintSurface* target_ = nullptr;
    double column_unit_ = 0;
    double row_unit_ = 0;
    int16_t column_start_[7] = {};
    bool printing_this_page_ = false;
    std::string continued_title_;
    std::vector<std::string> continued_columns_;
    int16_t job_first_ = 0;
    int16_t job_last_ = 0;
};

}  // namespace ktv
