// The exports, over the library's one engine.
#include "carvel/carvel.h"

#include "carvel/cut_engine.h"

namespace carvel {

// Called from the program's GUI thread only, so the engine takes no lock.
CCutEngine& TheEngine() {
    static CCutEngine engine;
    return engine;
}

int32_t TAddPolyPoint(int32_t x, int32_t y) {
    return TheEngine().AddPolyPoint(x, y);
}

int32_t TAddPolyline(int32_t closed) {
    return TheEngine().AddPolyline(closed);
}

int32_t TClearAll() {
    TheEngine().ClearAll();
    return 1;
}

int32_t TDeletePoint(int32_t x, int32_t y) {
    return TheEngine().DeletePoint(x, y);
}

int32_t TSendPoint(int32_t x, int32_t y) {
    return TheEngine().SendPoint(x, y);
}

int32_t TSetMode(int32_t mode) {
    return TheEngine().SetMode(mode);
}

int32_t TUndo() {
    return TheEngine().Undo();
}

}  // namespace carvel
