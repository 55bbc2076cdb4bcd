// The names of a FAT card's files under random sequences of creates, writes,
// renames, erases, mounts, and writers and erases that a power cut stops
// after any count of card writes, through the card volume, against a model of
// what each file holds: no step touches a file it did not name, a name (long
// or short, in any case) names one file only, the card's free space is what
// its files leave, fsck.fat finds nothing once a cut card is mounted again,
// and at the end mtools
// lists every file under the names the model gives it, with its bytes, and
// fsck.fat finds nothing.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/storage/card/card_volume.h"
#include "control/storage/card/tests/test_card_volume.h"
#include "control/storage/fat/fat_engine.h"
#include "control/storage/fat/fat_names.h"
#include "control/storage/fat/tests/fat_fixture.h"
#include "control/storage/file_types.h"

namespace qp::card_testing {
namespace {

using fat_testing::PatternBytes;

constexpr uint32_t MiB = 1024 * 1024;
// The card's clusters are of one sector, as a card formatted elsewhere may
// have them: its FAT12 spans six sectors, and a file of a few hundred clusters
// passes from one into the next.
constexpr uint32_t ClusterBytes = 512;
// The most a dying writer hands the card: past the FAT's first sector from
// any cluster a sequence reaches.
constexpr uint32_t DyingBytesMost = 400 * ClusterBytes;

// A count from a range, whatever the sequence's size: the size grows over a
// run, and a move that scaled with it would be small in most sequences.
template <typename T>
rc::Gen<T> AnyInRange(T min, T max) {
    return rc::gen::resize(rc::kNominalSize, rc::gen::inRange<T>(min, max));
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// ---- The model: the files the card holds, each with its name, the short
// name the card's file system gives it and its bytes.

struct ModelFile {
    int id = 0;
    std::string name;
    std::string short_name;  // 11 characters, as in the directory entry
    std::string bytes;
};

struct NamesModel {
    std::vector<ModelFile> files;
    int next_id = 0;
};

FatShortName ShortForm(const std::string& name) {
    FatShortName form{};
    (void)FatToShortName(name, form);
    return form;
}

std::string Field(const FatShortName& form) {
    return std::string(form.name, 8) + std::string(form.extension, 3);
}

bool HasLongName(const ModelFile& file) {
    return ShortForm(file.name).is_long;
}

// A long name stands for the file of that long name, any other for the file
// of that short name; letters in any case.
bool Names(const ModelFile& file, const std::string& name) {
    const FatShortName form = ShortForm(name);
    return form.is_long ? HasLongName(file) && Upper(file.name) == Upper(name) : file.short_name == Field(form);
}

bool Taken(const NamesModel& model, const std::string& name) {
    return std::any_of(model.files.begin(), model.files.end(), [&](const ModelFile& f) { return Names(f, name); });
}

// The short name of a new entry: a long name takes the "~n" after the highest
// of its family on the card.
std::string NewShortName(const NamesModel& model, const std::string& name) {
    FatShortName form = ShortForm(name);
    if (form.is_long) {
        uint32_t highest = 0;
        for (const ModelFile& f : model.files) {
            highest = std::max(highest, FatAliasNumber(form, reinterpret_cast<const uint8_t*>(f.short_name.data())));
        }
        if (highest > 0) {
            (void)FatSetAliasTail(form, highest + 1);
        }
    }
    return Field(form);
}

// "NAME.EXT" of an 11-character field, as mdir and mcopy give it.
std::string ShortText(const std::string& field) {
    std::string base = field.substr(0, 8);
    std::string extension = field.substr(8, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    return extension.empty() ? base : base + "." + extension;
}

// ---- Names: long ones, short ones, ones the card refuses, ones that begin
// alike and shorten alike, in any case.

struct Stem {
    const char* text;
    bool refused;
};

const std::vector<Stem> Stems = {
    {"Harbour North", false}, {"Harbour South", false}, {"Harbour", false}, {"Harbou~1", false},
    {"Harbou~2", false},      {"Harbour (West)", true}, {"Bay", false},     {"Bay~1", false},
    {"Bay East", false},      {"Bay.East", false},      {"Bay+West", true}, {"Harbourside", false},
};

struct Name {
    std::string text;
    bool refused = false;
};

rc::Gen<Name> GenName(const NamesModel& model) {
    std::vector<std::string> shorts;
    for (const ModelFile& f : model.files) {
        shorts.push_back(ShortText(f.short_name));
    }
    const rc::Gen<Name> made = rc::gen::apply(
        [](const Stem& stem, int spelling, const char* extension) {
            std::string text = std::string(stem.text) + extension;
            if (spelling == 1) {
                text = Upper(text);
            } else if (spelling == 2) {
                std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            }
            return Name{text, stem.refused};
        },
        rc::gen::elementOf(Stems), rc::gen::inRange(0, 3), rc::gen::element(".qm7", ".QM7", ".txt"));
    if (shorts.empty()) {
        return made;
    }
    // The short name of a file on the card, as a name of its own.
    const rc::Gen<Name> alias = rc::gen::map(rc::gen::elementOf(shorts), [](const std::string& text) {
        return Name{text, false};
    });
    return rc::gen::weightedOneOf<Name>({{3, made}, {1, alias}});
}

struct Content {
    uint32_t length = 0;
    uint32_t seed = 0;
    std::string Bytes() const { return PatternBytes(length, seed); }
};

rc::Gen<Content> GenContent() {
    return rc::gen::construct<Content>(
        rc::gen::weightedOneOf<uint32_t>(
            {{3, rc::gen::inRange<uint32_t>(0, 700)}, {1, rc::gen::element<uint32_t>(4095, 4096, 4097, 9000)}}),
        rc::gen::inRange<uint32_t>(1, 1000));
}

// ---- The card under test.

class CardNames : public CardVolumeTest {
protected:
    // Each sequence starts from a copy of one freshly formatted card.
    void SetUp() override {
        CardVolumeTest::SetUp();
        UseCard(1 * MiB);
        static std::string formatted;
        if (formatted.empty()) {
            ASSERT_NO_FATAL_FAILURE(FormatElsewhereWithSectorClusters(12));
            FatReleaseDrive(0);
            formatted = ImageBytes(0, 1 * MiB);
        } else {
            PutImageBytes(0, formatted);
        }
        card->Mount();
        ASSERT_EQ(card->GetWriteUnit(), ClusterBytes);
        empty_free_bytes = card->free_bytes;
    }
    void TearDown() override {
        CardVolumeTest::TearDown();
        torn_down_ = true;
    }

public:
    // A failed sequence ends without the fixture's tear-down: the next one,
    // a shrunk copy, needs a clean engine and heap all the same.
    ~CardNames() override {
        if (!torn_down_) {
            card = nullptr;
            FLManagerUnload();
            FatResetDrive(0);
        }
    }

    CardVolume& Card() { return *card; }

    // After each step: the card's table holds the model's files and no more,
    // each under its name and with its bytes, and the card's free space is
    // what they leave.
    void CheckTable(const NamesModel& model) {
        int used = 0;
        for (const CardFatEntry& entry : card->fat_entries) {
            used += entry.used;
        }
        RC_ASSERT(used == static_cast<int>(model.files.size()));
        uint32_t taken = 0;
        for (const ModelFile& f : model.files) {
            taken += (static_cast<uint32_t>(f.bytes.size()) + ClusterBytes - 1) / ClusterBytes * ClusterBytes;
        }
        RC_ASSERT(card->free_bytes == empty_free_bytes - taken);
        for (const ModelFile& f : model.files) {
            const int16_t slot = slots.at(f.id);
            RC_ASSERT(card->FileExists(slot));
            RC_ASSERT(Upper(Text(card->GetFileName(slot))) == Upper(f.name));
            RC_ASSERT(card->GetFileSize(slot) == f.bytes.size());
            RC_ASSERT(FirstDifference(Read(slot), f.bytes) == "same");
        }
    }

    // At the end: what mtools and fsck.fat find on the card.
    void CheckWithTools(const NamesModel& model) {
        FatReleaseDrive(0);
        const auto checked = Fsck();
        RC_ASSERT(checked.exit_code == 0);
        const auto listed = Mtools("mdir", {"::"});
        RC_ASSERT(listed.exit_code == 0);
        // "NAME     EXT   size date time  long name"
        std::map<std::string, std::pair<std::string, size_t>> entries;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.size() < 13 || line[8] != ' ' || line.find("bytes") != std::string::npos ||
                line.rfind(" Volume", 0) == 0 || line.rfind("Directory", 0) == 0) {
                continue;
            }
            std::string short_name = line.substr(0, 8);
            short_name.resize(8, ' ');
            short_name += (line.substr(9, 3) + "   ").substr(0, 3);
            std::istringstream rest(line.substr(12));
            size_t size = 0;
            std::string date, time, long_name;
            rest >> size >> date >> time;
            std::getline(rest >> std::ws, long_name);
            RC_ASSERT(entries.count(short_name) == 0u);
            entries[short_name] = {long_name, size};
        }
        RC_ASSERT(entries.size() == model.files.size());
        const std::string copies = dir.File("copies");
        if (!model.files.empty()) {
            std::filesystem::create_directories(copies);
            RC_ASSERT(Mtools("mcopy", {"-n", "::*", copies}).exit_code == 0);
        }
        for (const ModelFile& f : model.files) {
            const auto found = entries.find(f.short_name);
            RC_ASSERT(found != entries.end());
            const std::string long_name = HasLongName(f) ? f.name : std::string{};
            RC_ASSERT(found->second.first == long_name);
            RC_ASSERT(found->second.second == f.bytes.size());
            std::ifstream in(copies + "/" + (long_name.empty() ? ShortText(f.short_name) : long_name),
                             std::ios::binary);
            const std::string copied{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            RC_ASSERT(FirstDifference(copied, f.bytes) == "same");
        }
    }

    std::string Read(int16_t slot) {
        std::string bytes;
        RC_ASSERT(card->OpenFile(slot));
        const uint32_t size = card->GetFileSize(slot);
        for (uint32_t at = 0; at < size; at += card->block_size) {
            const uint8_t* block = card->ReadBlock(slot, at);
            RC_ASSERT(block != nullptr);
            bytes.append(reinterpret_cast<const char*>(block), std::min<uint32_t>(card->block_size, size - at));
        }
        card->CloseFile(slot);
        return bytes;
    }

    void Write(int16_t slot, const std::string& bytes) { WriteInto(slot, bytes); }

    // The unit starts again with the card as its cut left it: nothing the
    // engine held reaches the card, and the card takes writes again. The
    // mount finds every file of the model, each in the slot it gives it, and
    // fsck.fat finds nothing on the card.
    void RestartAfterCut(const NamesModel& model) {
        FatResetDrive(0);
        card->fail_writes_after = UINT64_MAX;
        card->Mount();
        FatReleaseDrive(0);
        const auto checked = Fsck();
        RC_ASSERT(checked.exit_code == 0);
        card->Mount();
        FindSlots(model);
    }

    // The slot of each model file, as the last mount gave them.
    void FindSlots(const NamesModel& model) {
        slots.clear();
        for (const ModelFile& f : model.files) {
            for (int16_t slot = 0; slot < static_cast<int16_t>(card->file_slot_count); ++slot) {
                if (card->FileExists(slot) && Upper(Text(card->GetFileName(slot))) == Upper(f.name)) {
                    slots[f.id] = slot;
                }
            }
            RC_ASSERT(slots.count(f.id) == 1u);
        }
    }

    // The card takes `count` more writes, and refuses every one after them:
    // the unit loses its power there.
    void CutAfterWrites(uint32_t count) { card->fail_writes_after = card->writes + count; }

    // The card's slot of each model file.
    std::map<int, int16_t> slots;
    NamesModel after;
    uint32_t empty_free_bytes = 0;

private:
    bool torn_down_ = false;
};

using Command = rc::state::Command<NamesModel, CardNames>;

// Runs a step on the card, checks the card against the model after it and
// keeps the model for the check with the tools.
template <typename Step>
void RunStep(const Command& command, const NamesModel& model, CardNames& card, Step step) {
    NamesModel next = model;
    command.apply(next);
    step();
    card.CheckTable(next);
    card.after = next;
}

size_t PickFile(const NamesModel& model) {
    RC_PRE(!model.files.empty());
    return *rc::gen::inRange<size_t>(0, model.files.size());
}

struct Create : Command {
    Name name;
    Content content;
    explicit Create(const NamesModel& model) : name(*GenName(model)), content(*GenContent()) {}

    uint32_t Expected(const NamesModel& model) const {
        return name.refused ? kCardCreateBadName : Taken(model, name.text) ? kCardCreateExists : 0;
    }
    void apply(NamesModel& model) const override {
        if (Expected(model) == 0) {
            model.files.push_back({model.next_id++, name.text, NewShortName(model, name.text), content.Bytes()});
        }
    }
    void run(const NamesModel& model, CardNames& card) const override {
        RunStep(*this, model, card, [&] {
            uint16_t index = kNoFileSlot;
            const uint32_t status = card.Card().CreateFile(7, Cells(name.text), 0, 0, kFileTypeMap, 0, index);
            RC_ASSERT(status == Expected(model));
            if (status == 0) {
                card.slots[model.next_id] = static_cast<int16_t>(index);
                card.Write(static_cast<int16_t>(index), content.Bytes());
            }
        });
    }
    void show(std::ostream& os) const override {
        os << "create \"" << name.text << "\", " << content.length << " bytes";
    }
};

struct Rewrite : Command {
    size_t file;
    Content content;
    explicit Rewrite(const NamesModel& model) : file(PickFile(model)), content(*GenContent()) {}

    void checkPreconditions(const NamesModel& model) const override { RC_PRE(file < model.files.size()); }
    void apply(NamesModel& model) const override { model.files[file].bytes = content.Bytes(); }
    void run(const NamesModel& model, CardNames& card) const override {
        RunStep(*this, model, card, [&] {
            const int16_t slot = card.slots.at(model.files[file].id);
            RC_ASSERT(card.Card().BeginWrite(slot));
            card.Write(slot, content.Bytes());
        });
    }
    void show(std::ostream& os) const override { os << "rewrite file " << file << ", " << content.length << " bytes"; }
};

struct Rename : Command {
    size_t file;
    Name name;
    explicit Rename(const NamesModel& model) : file(PickFile(model)), name(*GenName(model)) {}

    // A name the file holds already, in any case, is taken too.
    uint32_t Expected(const NamesModel& model) const {
        return name.refused ? kCardRenameBadName : Taken(model, name.text) ? kCardRenameExists : 0;
    }
    void checkPreconditions(const NamesModel& model) const override { RC_PRE(file < model.files.size()); }
    void apply(NamesModel& model) const override {
        if (Expected(model) == 0) {
            model.files[file].short_name = NewShortName(model, name.text);
            model.files[file].name = name.text;
        }
    }
    void run(const NamesModel& model, CardNames& card) const override {
        RunStep(*this, model, card, [&] {
            const int16_t slot = card.slots.at(model.files[file].id);
            RC_ASSERT(card.Card().RenameFile(slot, Cells(name.text)) == Expected(model));
        });
    }
    void show(std::ostream& os) const override { os << "rename file " << file << " to \"" << name.text << "\""; }
};

struct Erase : Command {
    size_t file;
    explicit Erase(const NamesModel& model) : file(PickFile(model)) {}

    void checkPreconditions(const NamesModel& model) const override { RC_PRE(file < model.files.size()); }
    void apply(NamesModel& model) const override {
        model.files.erase(model.files.begin() + static_cast<std::ptrdiff_t>(file));
    }
    void run(const NamesModel& model, CardNames& card) const override {
        RunStep(*this, model, card, [&] {
            const int id = model.files[file].id;
            RC_ASSERT(card.Card().EraseFile(card.slots.at(id)) == 0u);
            card.slots.erase(id);
        });
    }
    void show(std::ostream& os) const override { os << "erase file " << file; }
};

// Card writes that reach the card before the unit loses its power: any
// count up to past what the step needs, often one of the first few (those of
// the file's entry), or every one (the unit dies with what its engine still
// held).
rc::Gen<uint32_t> GenCardWrites() {
    return rc::gen::weightedOneOf<uint32_t>({{1, rc::gen::just(UINT32_MAX)},
                                             {2, AnyInRange<uint32_t>(0, 8)},
                                             {3, AnyInRange<uint32_t>(0, DyingBytesMost / ClusterBytes + 16)}});
}

// A new file's writer dies part way through it, after handing the card any
// count of bytes up to a few hundred clusters, and after any count of the
// card writes they cause: nothing more reaches the card, and the unit starts
// again with it. The cut file goes at that mount with every cluster it took,
// every other file is as it was, and fsck.fat finds nothing.
struct DieWriting : Command {
    Name name;
    uint32_t length;
    uint32_t seed;
    uint32_t card_writes;
    explicit DieWriting(const NamesModel& model)
        : name(*GenName(model)),
          length(*AnyInRange<uint32_t>(0, DyingBytesMost + 1)),
          seed(*rc::gen::inRange<uint32_t>(1, 1000)),
          card_writes(*GenCardWrites()) {}

    void checkPreconditions(const NamesModel& model) const override {
        RC_PRE(!name.refused && !Taken(model, name.text));
    }
    void apply(NamesModel&) const override {}
    void run(const NamesModel& model, CardNames& card) const override {
        RunStep(*this, model, card, [&] {
            CardVolume& volume = card.Card();
            if (card_writes != UINT32_MAX) {
                card.CutAfterWrites(card_writes);
            }
            uint16_t index = kNoFileSlot;
            const uint32_t created = volume.CreateFile(7, Cells(name.text), 0, 0, kFileTypeMap, 0, index);
            RC_ASSERT(created == 0u || card_writes != UINT32_MAX);
            const std::string bytes = PatternBytes(length, seed);
            const uint32_t unit = volume.GetWriteUnit();
            // The card is handed whole write units, as the file manager hands
            // them, until one fails.
            for (uint32_t at = 0; created == 0 && at + unit <= bytes.size(); at += unit) {
                volume.WriteBlocks(static_cast<int16_t>(index), at, reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                                   static_cast<int32_t>(unit));
                if (!volume.ExtendFile(static_cast<int16_t>(index))) {
                    RC_ASSERT(card_writes != UINT32_MAX);
                    break;
                }
            }
            card.RestartAfterCut(model);
        });
    }
    void show(std::ostream& os) const override {
        os << "die writing \"" << name.text << "\", " << length << " bytes, after ";
        if (card_writes == UINT32_MAX) {
            os << "every card write";
        } else {
            os << card_writes << " card writes";
        }
    }
};

// The unit loses its power during an erase, after any count of its card
// writes: an erase that wrote nothing leaves the file, any other is ended
// by the mount when the unit starts again; every other file is as it was,
// and fsck.fat finds nothing.
struct EraseCut : Command {
    size_t file;
    uint32_t card_writes;
    explicit EraseCut(const NamesModel& model) : file(PickFile(model)), card_writes(*AnyInRange<uint32_t>(0, 12)) {}

    void checkPreconditions(const NamesModel& model) const override { RC_PRE(file < model.files.size()); }
    void apply(NamesModel& model) const override {
        if (card_writes > 0) {
            model.files.erase(model.files.begin() + static_cast<std::ptrdiff_t>(file));
        }
    }
    void run(const NamesModel& model, CardNames& card) const override {
        RunStep(*this, model, card, [&] {
            NamesModel next = model;
            apply(next);
            card.CutAfterWrites(card_writes);
            (void)card.Card().EraseFile(card.slots.at(model.files[file].id));
            card.RestartAfterCut(next);
        });
    }
    void show(std::ostream& os) const override {
        os << "erase file " << file << " cut after " << card_writes << " card writes";
    }
};

// The card mounted again: its files found anew by the scan, each in the slot
// the scan gives it.
struct MountAgain : Command {
    void apply(NamesModel&) const override {}
    void run(const NamesModel& model, CardNames& card) const override {
        RunStep(*this, model, card, [&] {
            card.Card().Mount();
            card.FindSlots(model);
        });
    }
    void show(std::ostream& os) const override { os << "mount the card again"; }
};

RC_GTEST_FIXTURE_PROP(CardNames, AStepChangesOnlyTheFileItNamesAndEveryNameNamesOneFile, ()) {
    rc::state::check(
        NamesModel{}, static_cast<CardNames&>(*this),
        rc::state::gen::execOneOfWithArgs<Create, Create, Rewrite, Rename, Erase, MountAgain, DieWriting, EraseCut>());
    CheckWithTools(after);
}

}  // namespace
}  // namespace qp::card_testing
