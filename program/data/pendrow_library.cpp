// The line-drawing library reached by library and export name.
#include "platform/dynlib/bound_function.h"
#include "program/data/user_services.h"

namespace ktv {

// Forwards line-drawing calls to two functions of a library whose name is given at run time. The
// constructor builds one Bound, which pairs that name with each export name, and the drawing
// methods pass their arguments through it unchanged until the destructor frees it.
struct PendrowLibrary::Bound {
    explicit Bound(const std::string& library)
        : draw_abs_line(library, "DrawAbsLine"), draw_great_circle_line(library, "DrawGreatCircleLine") {}
    // The call signature comes from the pendrow declaration, while the export is named by a
    // string, so the compiler cannot notice when the two disagree.
    platform::BoundFunction<decltype(pendrow::DrawAbsLine)> draw_abs_line;
    platform::BoundFunction<decltype(pendrow::DrawGreatCircleLine)> draw_great_circle_line;
};

PendrowLibrary::PendrowLibrary(std::string library) : bound_(new Bound(library)) {}

PendrowLibrary::~PendrowLibrary() {
    // The delete belongs here, where Bound is a complete type; elsewhere the members' destructors
    // could not be run properly.
    delete bound_;
}

// The call's result is dropped, so callers get no return value to test.
void PendrowLibrary::DrawAbsLine(const pendrow::MapPoint* points, int32_t count, int32_t line_type, int32_t pattern,
                                 platform::COLORREF colour, platform::COLORREF second_colour,
                                 const pendrow::MapPoint* lower_left, const pendrow::MapPoint* upper_right,
                                 int32_t width, int32_t height, platform::HDC dc) {
    (void)bound_->draw_abs_line(points, count, line_type, pattern, colour, second_colour, lower_left, upper_right,
                                width, height, dc);
}

void PendrowLibrary::DrawGreatCircleLine(const pendrow::MapPoint* start, const pendrow::MapPoint* end,
                                         int32_t line_type, int32_t pattern, platform::COLORREF colour,
                                         platform::COLORREF second_colour, const pendrow::MapPoint* lower_left,
                                         const pendrow::MapPoint* upper_right, int32_t width, int32_t height,
                                         platform::HDC dc) {
    (void)bound_->draw_great_circle_line(start, end, line_type, pattern, colour, second_colour, lower_left, upper_right,
                                         width, height, dc);
}

}  // namespace ktv
