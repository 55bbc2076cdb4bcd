// The switched-off layers as the user and the settings file change them, in
// any order, over categories whose names hold every character a map library
// takes: the list, the control's switches and the file written from them
// agree with a model at every step, and a file read back brings each layer
// back as it was.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "program/custommap/map_data.h"
#include "program/custommap/map_layers.h"
#include "program/custommap/tests/custommap_fakes.h"
#include "program/shell/settings_file.h"
#include "program/shell/tests/memory_settings_host.h"

namespace ktv {
namespace {

using testing::FakeCategory;
using testing::FakeControl;
using testing::RecordingHost;

struct Category {
    std::string major;
    std::optional<std::string> minor;
};

// Majors and minors named with brackets, colons, quotes, "%", blanks at both
// ends, line ends, and as long as a library's names may be.
const std::vector<Category>& Categories() {
    static const std::vector<Category> categories = {
        {"Paren", std::nullopt},
        {"Paren", "Harbour (West)"},
        {"West", std::nullopt},
        {"West", "Box"},
        {"Br (x)", std::nullopt},
        {"Br (x)", ")("},
        {"Co:lon", "in:side"},
        {"Co:lon", std::nullopt},
        {"Per%cent %41", "%28"},
        {"  Spaced  ", "  both ends  "},
        {"Quotes \"dq\" 'sq'", "line\r\nend\t"},
        {std::string(999, '('), std::string(999, ':')},
        {std::string(999, '('), std::nullopt},
    };
    return categories;
}

std::string LayerNameOf(size_t i) {
    const Category& c = Categories()[i];
    return LayerNameOfKey(c.minor ? LayerKey(c.major, *c.minor) : LayerKey(c.major));
}

// The control's categories, all drawn: as at a start.
std::vector<FakeCategory> FreshCategories() {
    std::vector<FakeCategory> majors;
    for (const Category& c : Categories()) {
        auto major = std::find_if(majors.begin(), majors.end(), [&](const FakeCategory& m) { return m.name == c.major; });
        if (major == majors.end()) {
            majors.push_back({c.major, 1, 1, {}});
            major = majors.end() - 1;
        }
        if (c.minor) {
            major->minors.push_back({*c.minor, 1, 1, {}});
        }
    }
    return majors;
}

// The layers switched off, in the order they were.
struct Model {
    std::vector<size_t> off;
};

// The document and the control; the map document that the settings writer
// and reader work on is the program's own.
struct Sut {
    Sut() : map(&borders, &host, [](auto&&...) { return 0; }) {
        control.majors = FreshCategories();
        host.control = &control;
        settings.document = &map;
    }
    class Settings : public MemorySettingsHost {
    public:
        [[nodiscard]] MapBorderDocument& Map() override { return *document; }
        MapData* document = nullptr;
    };
    MemoryBorders borders;
    RecordingHost host;
    FakeControl control;
    MapData map;
    Settings settings;
};

int16_t Drawn(FakeControl& control, const Category& c) {
    FakeCategory* major = control.Find(c.major);
    if (major == nullptr) {
        return -1;
    }
    if (!c.minor) {
        return major->drawn;
    }
    for (const FakeCategory& minor : major->minors) {
        if (minor.name == *c.minor) {
            return minor.drawn;
        }
    }
    return -1;
}

void ExpectAsModelled(const Model& model, Sut& sut) {
    for (size_t k = 0; k < model.off.size(); ++k) {
        RC_ASSERT(sut.map.GetLayerOff(static_cast<int32_t>(k)) == LayerNameOf(model.off[k]));
    }
    RC_ASSERT(sut.map.GetLayerOff(static_cast<int32_t>(model.off.size())).empty());
    RC_ASSERT(sut.map.CountLayersOff() == model.off.size());
    for (size_t i = 0; i < Categories().size(); ++i) {
        const bool off = std::find(model.off.begin(), model.off.end(), i) != model.off.end();
        RC_ASSERT(Drawn(sut.control, Categories()[i]) == (off ? 0 : 1));
    }
}

using Command = rc::state::Command<Model, Sut>;

// The model after a move, which the document and the control then show.
Model After(const Model& m, const Command& move) {
    Model next = m;
    move.apply(next);
    return next;
}

size_t AnyCategory() {
    std::vector<size_t> all(Categories().size());
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    return *rc::gen::elementOf(all);
}

// The user switches a layer off in the tree.
struct SwitchOff : Command {
    size_t i = AnyCategory();
    void apply(Model& m) const override {
        if (std::find(m.off.begin(), m.off.end(), i) == m.off.end()) {
            m.off.push_back(i);
        }
    }
    void run(const Model& m, Sut& sut) const override {
        sut.map.LayerOff(LayerNameOf(i));
        ExpectAsModelled(After(m, *this), sut);
    }
    void show(std::ostream& os) const override { os << "SwitchOff(" << i << ")"; }
};

// The user switches a layer on again.
struct SwitchOn : Command {
    size_t i = AnyCategory();
    void apply(Model& m) const override { std::erase(m.off, i); }
    void run(const Model& m, Sut& sut) const override {
        sut.map.LayerOn(LayerNameOf(i));
        ExpectAsModelled(After(m, *this), sut);
    }
    void show(std::ostream& os) const override { os << "SwitchOn(" << i << ")"; }
};

// The program ends, keeping its settings, and starts again with every
// category drawn: the file brings the switched-off layers back.
struct Restart : Command {
    void apply(Model&) const override {}
    void run(const Model& m, Sut& sut) const override {
        const std::string text = SettingsText(sut.settings, "pelorin.ini", true);
        sut.control.majors = FreshCategories();
        RC_ASSERT(LoadMapText(sut.settings, "pelorin.ini", text, false));
        RC_ASSERT(sut.settings.errors.empty());
        ExpectAsModelled(m, sut);
    }
    void show(std::ostream& os) const override { os << "Restart"; }
};

RC_GTEST_PROP(LayersOffState, EveryLayerComesBackAsItWasLeft, ()) {
    Model model;
    Sut sut;
    rc::state::check(model, sut, rc::state::gen::execOneOfWithArgs<SwitchOff, SwitchOff, SwitchOn, Restart>());
}

}  // namespace
}  // namespace ktv
