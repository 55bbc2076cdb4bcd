// The map-cutting library's calls, bound by name.
#include "program/shell/border_library.h"

#include "platform/dynlib/bound_function.h"
#include "program/shell/general.h"

namespace ktv {
namespace {

class CarvelLibrary : public BorderLibrary {
public:
    explicit CarvelLibrary(const std::string& library)
        : add_polyline_(library, "TAddPolyline"),
          add_poly_point_(library, "TAddPolyPoint"),
          set_mode_(library, "TSetMode"),
          send_point_(library, "TSendPoint"),
          delete_point_(library, "TDeletePoint"),
          undo_(library, "TUndo"),
          clear_all_(library, "TClearAll"),
          num_polygons_(library, "TGetNumPolygons"),
          num_points_(library, "TGetNumPoints"),
          get_point_(library, "TGetPoint"),
          is_closed_(library, "TIsPolyLineClosed") {}

    int32_t TAddPolyline(int32_t closed) override { return Call(add_polyline_, closed); }
    int32_t TAddPolyPoint(int32_t x, int32_t y) override { return Call(add_poly_point_, x, y); }
    int32_t TSetMode(int32_t mode) override { return Call(set_mode_, mode); }
    int32_t TSendPoint(int32_t x, int32_t y) override { return Call(send_point_, x, y); }
    int32_t TDeletePoint(int32_t x, int32_t y) override { return Call(delete_point_, x, y); }
    int32_t TUndo() override { return Call(undo_); }
    int32_t TClearAll() override { return Call(clear_all_); }
    int32_t TGetNumPolygons() override { return Call(num_polygons_); }
    int32_t TGetNumPoints(int32_t i) override { return Call(num_points_, i); }
    int32_t TGetPoint(int32_t i, int32_t j, int32_t end, int32_t* x, int32_t* y) override {
        *x = *y = 0;
        return Call(get_point_, i, j, end, x, y);
    }
    int32_t TIsPolyLineClosed(int32_t i) override { return Call(is_closed_, i); }

private:
    // Without the library there are no borders: every call answers 0, and the
    // reason is traced once.
    template <typename Function, typename... Args>
    int32_t Call(const Function& function, Args... args) {
        try {
            return function(args...);
        } catch (const platform::BindError& error) {
            if (!reported_) {
                reported_ = true;
                DebugTrace(error.what());
            }
            return 0;
        }
    }
    bool reported_ = false;
    platform::BoundFunction<int32_t(int32_t)> add_polyline_;
    platform::BoundFunction<int32_t(int32_t, int32_t)> add_poly_point_;
    platform::BoundFunction<int32_t(int32_t)> set_mode_;
    platform::BoundFunction<int32_t(int32_t, int32_t)> send_point_;
    platform::BoundFunction<int32_t(int32_t, int32_t)> delete_point_;
    platform::BoundFunction<int32_t()> undo_;
    platform::BoundFunction<int32_t()> clear_all_;
    platform::BoundFunction<int32_t()> num_polygons_;
    platform::BoundFunction<int32_t(int32_t)> num_points_;
    platform::BoundFunction<int32_t(int32_t, int32_t, int32_t, int32_t*, int32_t*)> get_point_;
    platform::BoundFunction<int32_t(int32_t)> is_closed_;
};

}  // namespace

std::unique_ptr<BorderLibrary> MakeCarvelLibrary(const std::string& library) {
    return std::make_unique<CarvelLibrary>(library);
}

std::vector<BorderShape> ReadBorders(BorderLibrary& library) {
    std::vector<BorderShape> borders;
    const int32_t n = library.TGetNumPolygons();
    for (int32_t i = 0; i < n; ++i) {
        BorderShape shape;
        shape.closed = library.TIsPolyLineClosed(i) != 0;
        const int32_t segments = library.TGetNumPoints(i);
        // Each segment's start, then the end of the last one.
        for (int32_t j = 0; j < segments; ++j) {
            int32_t x = 0;
            int32_t y = 0;
            (void)library.TGetPoint(i, j, 0, &x, &y);
            shape.points.emplace_back(x, y);
        }
        if (segments > 0) {
            int32_t x = 0;
            int32_t y = 0;
            (void)library.TGetPoint(i, segments - 1, 1, &x, &y);
            shape.points.emplace_back(x, y);
        }
        // An open border may still hold the engine's seed, a first segment
        // of no length kept until the border has three segments; a file
        // saved with it loads it back as a segment of its own. Neither is a
        // node the user set: read as one, every save and reload would keep
        // the first node twice. The seed stands before a single segment, or
        // before one of length (a split inserts behind it); a run of three
        // or more coincident first nodes ahead of more segments is the
        // file's own and stays, so that loading and saving change nothing.
        // A closed border is a rectangle, whose sides are never dropped.
        const std::vector<std::pair<int32_t, int32_t>>& p = shape.points;
        if (!shape.closed && p.size() > 2 && p[0] == p[1] && (p.size() == 3 || p[1] != p[2])) {
            shape.points.erase(shape.points.begin());
        }
        borders.push_back(std::move(shape));
    }
    return borders;
}

void SettleBorders(BorderLibrary& library) {
    const int32_t before = library.TGetNumPolygons();
    (void)library.TSetMode(TAVO_MODE_START_BORDER);
    (void)library.TSendPoint(0, 0);
    // The start made a square of its own only when nothing lay at (0, 0);
    // deleting there otherwise would take a loaded border with it.
    if (library.TGetNumPolygons() > before) {
        (void)library.TDeletePoint(0, 0);
    }
    (void)library.TSetMode(TAVO_MODE_LAST_POINT);
}

void RestoreBorders(BorderLibrary& library, const std::vector<BorderShape>& borders) {
    (void)library.TClearAll();
    for (const BorderShape& shape : borders) {
        if (shape.points.size() < 2) {
            continue;
        }
        (void)library.TAddPolyline(shape.closed ? 1 : 0);
        for (const auto& [x, y] : shape.points) {
            (void)library.TAddPolyPoint(x, y);
        }
    }
    SettleBorders(library);
}

}  // namespace ktv
