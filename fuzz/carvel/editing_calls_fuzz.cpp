// Any sequence of editing calls with any points, on a small grid where nodes
// crowd within each other's reach and at the ends of the coordinate range:
// the engine never reaches outside its borders and its current polyline is
// always one of them or none.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "carvel/cut_engine.h"

namespace {

constexpr int32_t kModes[] = {1, 2, 3, 5, 11, 12, 13, 15, 0, 7};

int32_t Coordinate(uint8_t value) {
    switch (value) {
        case 0xFF:
            return std::numeric_limits<int32_t>::max();
        case 0xFE:
            return std::numeric_limits<int32_t>::min();
        default:
            return (value % 32) * 10;
    }
}

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    carvel::CCutEngine engine;
    engine.attributes.scale = data[0] % 16;
    for (size_t at = 1; at + 3 <= size; at += 3) {
        const uint8_t op = data[at];
        const int32_t x = Coordinate(data[at + 1]);
        const int32_t y = Coordinate(data[at + 2]);
        switch (op % 8) {
            case 0:
                engine.SetMode(kModes[data[at + 1] % 10]);
                break;
            case 1:
            case 2:
                (void)engine.SendPoint(x, y);
                break;
            case 3:
                engine.DeletePoint(x, y);
                break;
            case 4:
                engine.Undo();
                break;
            case 5:
                if (op % 64 == 5) {
                    engine.ClearAll();
                } else {
                    (void)engine.SendPoint(x, y);
                }
                break;
            case 6:
                engine.AddPolyline(data[at + 1] & 1);
                break;
            default:
                engine.AddPolyPoint(x, y);
                break;
        }
        Check(engine.current_polyline() >= -1 && engine.current_polyline() < engine.PolylineCount());
        for (const carvel::CCutPolyline& polyline : engine.polylines()) {
            for (int i = 1; polyline.closed == 0 && i < polyline.GetSize(); ++i) {
                Check(polyline.GetAt(i).Start() == polyline.GetAt(i - 1).End());
            }
        }
    }
    return 0;
}
