// Stand-ins for the control's map categories and the windows around the map
// document, recording what they are asked.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "program/custommap/map_data.h"
#include "program/custommap/map_layers.h"

namespace ktv::testing {

// A closed border from (x0, y0) to (x1, y1): four segments.
inline void AddRectangle(BorderLibrary& borders, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    (void)borders.TAddPolyline(1);
    // Five points make the four segments: the last repeats the first, as the corners alone would
    // give only three sides.
    for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}) {
        (void)borders.TAddPolyPoint(x, y);
    }
}

// One type serves both levels: a major keeps its minors in `minors`, while FakeControl never looks
// at the `minors` of a minor.
struct FakeCategory {
    std::string name;
    int16_t drawn = 1;
    int16_t present = 1;
    std::vector<FakeCategory> minors;
};

// A test fills `majors` directly; the getters read that tree and the setters both log the call and
// change the tree. The category methods return 0 on success and 2 when a name or index matches
// nothing.
class FakeControl : public MapControl {
public:
    int32_t DSGetNumMajorCategories(int16_t* n) override {
        *n = static_cast<int16_t>(majors.size());
        return 0;
    }
    int32_t DSGetMajorCategoryByIndex(int16_t i, std::string* Name, int16_t* Draw, int16_t* Present,
                                      int16_t* Searchable) override {
        // Indexes start at 0: with two majors, 0 and 1 answer, while -1 and 2 return 2 and leave
        // the outputs untouched.
        if (i < 0 || static_cast<size_t>(i) >= majors.size()) {
            return 2;
        }
        const FakeCategory& c = majors[static_cast<size_t>(i)];
        *Name = c.name;
        *Draw = c.drawn;
        *Present = c.present;
        *Searchable = 0;
        return 0;
    }
    int32_t DSSetMajorCategoryDrawn(const std::string& Name, int16_t Draw) override {
        // Logged before the lookup, so a call with an unknown name is recorded too. Switching off
        // a major "Roads" logs "major Roads 0".
        calls.push_back("major " + Name + " " + std::to_string(Draw));
        if (FakeCategory* c = Find(Name)) {
            // Only the major's own flag changes, its minors keep theirs; a later
            // DSGetMajorCategoryByIndex reports the new value.
            c->drawn = Draw;
            return 0;
        }
        return 2;
    }
    int32_t DSGetNumMinorCategories(const std::string& Major, int16_t* n) override {
        // An unknown major sets the count to 0 besides returning 2, so `n` is written on both
        // paths.
        const FakeCategory* c = Find(Major);
        *n = c != nullptr ? static_cast<int16_t>(c->minors.size()) : 0;
        return c != nullptr ? 0 : 2;
    }
    int32_t DSGetMinorCategoryByIndex(const std::string& Major, int16_t i, std::string* Name, int16_t* Draw,
                                      int16_t* Present, int16_t* Searchable) override {
        const FakeCategory* c = Find(Major);
        // The null test must come first, because the size check reads through `c`.
        if (c == nullptr || i < 0 || static_cast<size_t>(i) >= c->minors.size()) {
            return 2;
        }
        const FakeCategory& m = c->minors[static_cast<size_t>(i)];
        *Name = m.name;
        *Draw = m.drawn;
        *Present = m.present;
        *Searchable = 0;
        return 0;
    }
    int32_t DSSetMinorCategoryDrawn(const std::string& Major, const std::string& Minor, int16_t Draw) override {
        // The colon parts major from minor, as in "minor Roads:Streets 0"; this too is logged
        // whether or not the names are found.
        calls.push_back("minor " + Major + ":" + Minor + " " + std::to_string(Draw));
        if (FakeCategory* c = Find(Major)) {
            for (FakeCategory& m : c->minors) {
                if (m.name == Minor) {
                    m.drawn = Draw;
                    return 0;
                }
            }
        }
        // Reached for an unknown major and for a known one without that minor; the caller cannot
        // tell the two apart.
        return 2;
    }
    void FLSetRegistryFilename(const std::string& FileName) override { registry_files.push_back(FileName); }
    // Hands out `map_notices` oldest first, one a call, and returns 1 with an empty text once none
    // is left, so a caller that repeats until the result is not 0 drains the queue.
    int32_t DBTakeMapNotice(std::string* Notice) override {
        if (map_notices.empty()) {
            Notice->clear();
            return 1;
        }
        *Notice = map_notices.front();
        map_notices.erase(map_notices.begin());
        return 0;
    }
    // Whatever the index, there is no unshown category to report: both names come back empty, with
    // 1.
    int32_t DBGetUnshownCategory(int16_t, std::string* Major, std::string* Minor) override {
        Major->clear();
        Minor->clear();
        return 1;
    }

    // Takes the first exact match. The pointer goes into `majors` itself, which lets the setters
    // change the entry, and it is good only until that vector is changed.
    FakeCategory* Find(const std::string& name) {
        for (FakeCategory& c : majors) {
            if (c.name == name) {
                return &c;
            }
        }
        return nullptr;
    }

    std::vector<FakeCategory> majors;
    std::vector<std::string> calls;
    std::vector<std::string> registry_files;
    std::vector<std::string> map_notices;
};

// Requests are counted or appended to lists, and the setters keep just the latest value. The
// getters return the fields, which a test sets beforehand.
class RecordingHost : public MapDataHost {
public:
    MapControl* TheQuillane() override { return control; }
    void EnableButtons() override { ++enable_buttons; }
    void StatusText(const std::string& text) override { status.push_back(text); }
    void SetEstimatedMapSize(int32_t bytes) override { estimated = bytes; }
    void SaveBuiltMap() override { ++saves; }
    int32_t MainMousePointer() override { return main_pointer; }
    void SetMainMousePointer(int32_t p) override { main_pointer = p; }
    int32_t DisplayMousePointer() override { return display_pointer; }
    void SetDisplayMousePointer(int32_t p) override { display_pointer = p; }
    void DebugTrace(const std::string& text) override { traces.push_back(text); }
    bool UseHighDetail() override { return high_detail; }
    bool DetailValid() override { return detail_valid; }
    LayerTree* tvLayers() override { return tree; }
    void SetCategoriesChanged(bool changed) override { categories_changed = changed; }
    void Redraw(int32_t ms) override { redraws.push_back(ms); }
    platform::DriveTable Drives() override { return drives; }
    std::string TempFolder() override { return temp_folder; }
    // A fixed day keeps results that depend on the date the same on every run.
    QDate Today() override { return QDate(2024, 3, 5); }

    // Not owned; both this and `tree` are null until the test points them at its own objects.
    MapControl* control = nullptr;
    LayerTree* tree = nullptr;
    int enable_buttons = 0;
    std::vector<std::string> status;
    // Starts at -1 so that an estimate of 0 can be told from no estimate at all.
    int32_t estimated = -1;
    int saves = 0;
    int32_t main_pointer = 0;
    // Differs from the start of `main_pointer`, so restoring one pointer with the other's value
    // would show.
    int32_t display_pointer = 99;
    std::vector<std::string> traces;
    bool high_detail = false;
    bool detail_valid = true;
    bool categories_changed = false;
    std::vector<int32_t> redraws;
    platform::DriveTable drives;
    std::string temp_folder;
};

class CountingEvents : public MapDataEvents {
public:
    void NeedRefresh() override { ++refreshes; }
    void NameChanged() override { ++names; }
    int refreshes = 0;
    int names = 0;
};

}  // namespace ktv::testing
