#include "program/data/usr_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <set>

#include "control/search/user_data_stream.h"
#include "program/data/files_and_drives.h"
#include "program/data/tests/document_name_probe.h"
#include "program/data/tests/usr_control.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace ktv {
namespace {

struct Box {
    std::string text;
    std::string title;
    MessageIcon icon;
};

class Boxes : public UserNotifier {
public:
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        shown.push_back({text, title, icon});
    }
    std::vector<Box> shown;
};

class Errors : public GPSDataObserver {
public:
    void FileError(const std::string& text) override { file_errors.push_back(text); }
    std::vector<std::string> file_errors;
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

platform::Date Day(int year, int month, int day, int hour) {
    return platform::DateFromParts({year, month, day, hour, 30, 15});
}

// The files in a working folder's places, other than their lock files.
std::vector<std::string> CopiesIn(const std::string& folder) {
    std::vector<std::string> copies;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
        if (entry.is_regular_file() && entry.path().filename() != "lock") {
            copies.push_back(entry.path().string());
        }
    }
    return copies;
}

class UsrFiles : public ::testing::Test {
protected:
    void SetUp() override {
        (void)usrtest::Firmware::Get();
        ASSERT_TRUE(control.served) << "the control's services did not register";
        control.files = &files;
        for (GPSData* doc : {&document, &loaded}) {
            doc->notifier = &boxes;
            doc->usr_files = &files;
            doc->Subscribe(&errors);
        }
    }
    void TearDown() override {
        for (GPSData* doc : {&document, &loaded}) {
            doc->Unsubscribe(&errors);
        }
        control.files = nullptr;
    }

    // Runs the control's events until the load or save is done.
    void Wait() { ASSERT_TRUE(usrtest::PumpUntil([this] { return !files.Busy(); })); }

    void Save(GPSData& doc, const std::string& path) {
        doc.SaveFile(path);
        doc.SetDirty(false);  // as the Save command does once SaveFile returns
        Wait();
    }
    void Load(GPSData& doc, const std::string& path) {
        files.Load(doc, path);
        Wait();
    }

    // Waypoints 7, 2 and 5 in that order, two routes over them, three icons
    // and a trail of 1100 points and one of 3.
    void Fill(GPSData& doc) {
        doc.StoreCapacities(1000, 100, 100, 1000, 100, 10000, 30000);
        doc.AddWaypoint(7, 1000, -2000, 12, "SEVEN", 3, Day(2020, 5, 17, 8), 0);
        doc.AddWaypoint(2, -300000, 4000000, -5, "TWO", 42, Day(2001, 1, 2, 23), 1);
        doc.AddWaypoint(5, 19000000, -19000000, 0, "FIVE", 0, Day(2010, 12, 31, 0), 0);
        doc.AddRouteWithCollection(0, "OUT", {5, 7, 2});
        doc.AddRouteWithCollection(1, "BACK", {2, 5});
        doc.AddWendleIcon(0, 3, 100, 200);
        doc.AddWendleIcon(1, 27, -100, -200);
        doc.AddWendleIcon(2, 0, 5000, 5000);
        std::vector<int32_t> x, y;
        std::vector<int16_t> flags;
        for (int32_t i = 0; i < 1100; ++i) {
            x.push_back(i * 37 - 20000);
            y.push_back(50000 - i * 11);
            flags.push_back(i % 7 == 0 ? 0 : 1);
        }
        doc.AddTrail(0, "LONG", 0, 0, x, y, &flags);
        const std::vector<int16_t> short_flags{0, 1, 1};
        doc.AddTrail(1, "SHORT", 0, 0, {1, 2, 3}, {4, 5, 6}, &short_flags);
    }

    int16_t StoreCount() {
        int16_t w = -1, r = -1, i = -1, t = -1;
        EXPECT_EQ(control->DSGetNumWaypoints(&w), 0);
        EXPECT_EQ(control->DSGetNumRoutes(&r), 0);
        EXPECT_EQ(control->DSGetNumIcons(&i), 0);
        EXPECT_EQ(control->DSGetNumTrails(&t), 0);
        return static_cast<int16_t>(w + r + i + t);
    }

    void ExpectDamaged(const std::string& bytes, const std::string& read);

    // The working copies left in the working folder, whatever their place.
    std::vector<std::string> WorkingCopies() const { return CopiesIn(working_folder); }

    // Writes a file with the control alone from what `fill` puts in the store.
    void WriteWithControl(const std::string& path, const std::function<void()>& fill) {
        fill();
        control->FLSetDeviceFilename(2, path);
        const int before = control.save_done;
        control->DRSaveNamedUserData(15, 2, "x.usr", 0);
        ASSERT_TRUE(usrtest::PumpUntil([&] { return control.save_done > before; }));
        ASSERT_EQ(control.last_save_error, 0);
        control->FLSetDeviceFilename(2, "");
        control->DSDeleteAllWaypoints();
        control->DSDeleteAllRoutes();
        control->DSDeleteAllIcons();
        control->DSDeleteAllTrails();
    }

    testsupport::TempDir dir;
    usrtest::Control control;
    usrtest::RecordingProgress progress;
    // Where the program keeps the working copies of its loads and saves.
    const std::string working_folder = dir.File("working");
    ControlUsrFiles files{*control, progress, working_folder};
    Boxes boxes;
    Errors errors;
    GPSData document;
    GPSData loaded;
};

std::vector<std::string> LegNames(const GPSData& doc, const RouteObject& route) {
    std::vector<std::string> names;
    for (const int16_t n : route.Waypoints()) {
        const WaypointObject* w = doc.Waypoint(n);
        names.push_back(w != nullptr ? w->WptName() : "?");
    }
    return names;
}

// The firmware's folder in the temporary folder goes whichever way the test
// program ends: each way runs in a program of its own, which says its folder.
void StartTheFirmwareAndSayItsFolder() {
    std::printf("folder %s\n", usrtest::Firmware::Get().Folder().c_str());
    std::fflush(stdout);
}
TEST(UsrFirmwareEnd, DISABLED_Returns) {
    StartTheFirmwareAndSayItsFolder();
}
TEST(UsrFirmwareEnd, DISABLED_Aborts) {
    StartTheFirmwareAndSayItsFolder();
    std::abort();
}
TEST(UsrFirmwareEnd, DISABLED_IsKilled) {
    StartTheFirmwareAndSayItsFolder();
    (void)raise(SIGKILL);
}

TEST(UsrFirmwareFolder, GoesWhicheverWayTheProgramEnds) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* way : {"Returns", "Aborts", "IsKilled"}) {
        SCOPED_TRACE(way);
        const testsupport::CommandResult run = testsupport::RunCommand(
            {self, "--gtest_also_run_disabled_tests", std::string("--gtest_filter=UsrFirmwareEnd.DISABLED_") + way});
        const size_t at = run.out.find("folder ");
        ASSERT_NE(at, std::string::npos) << run.out << run.err;
        const std::string folder = run.out.substr(at + 7, run.out.find('\n', at) - at - 7);
        // The program's temporary folder lies in this one's.
        ASSERT_EQ(folder.rfind(std::filesystem::temp_directory_path().string() + "/", 0), 0U) << folder;
        ASSERT_EQ(std::filesystem::path(folder).filename().string().rfind("ktv-usr-", 0), 0U) << folder;
        // The remover runs once the program is gone, in a process of its own.
        EXPECT_TRUE(usrtest::PumpUntil([&] { return !std::filesystem::exists(folder); })) << folder << " is left";
    }
}

TEST_F(UsrFiles, ADocumentSavesAndLoadsBackEqual) {
    Fill(document);
    const std::string path = dir.File("trip.usr");
    Save(document, path);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    EXPECT_FALSE(document.Dirty());
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(WorkingCopies(), std::vector<std::string>{});
    EXPECT_EQ(StoreCount(), 0) << "the save empties the store";
    // 60, 70, 80, 90 while the store fills, then the control's 0 to 50, then 100.
    ASSERT_GE(progress.values.size(), 6u);
    EXPECT_EQ(std::vector<int16_t>(progress.values.begin(), progress.values.begin() + 4),
              (std::vector<int16_t>{60, 70, 80, 90}));
    EXPECT_EQ(progress.values.back(), 100);
    for (size_t i = 4; i + 1 < progress.values.size(); ++i) {
        EXPECT_LE(progress.values[i], 50) << i;
    }
    EXPECT_FALSE(progress.visible);

    loaded.SetDirty(true);
    std::vector<std::pair<std::string, bool>> ended;
    files.LoadEnded = [&ended](const std::string& file, bool read) { ended.emplace_back(file, read); };
    Load(loaded, path);
    EXPECT_TRUE(errors.file_errors.empty()) << errors.file_errors[0];
    EXPECT_FALSE(loaded.Dirty());
    EXPECT_EQ(ended, (std::vector<std::pair<std::string, bool>>{{path, true}}));
    EXPECT_EQ(StoreCount(), 0);
    EXPECT_EQ(WorkingCopies(), std::vector<std::string>{});
    ASSERT_GE(progress.values.size(), 7u);
    EXPECT_EQ(std::vector<int16_t>(progress.values.end() - 7, progress.values.end()),
              (std::vector<int16_t>{60, 65, 70, 75, 80, 90, 100}));
    // The control's own store's capacities.
    EXPECT_EQ(loaded.MaxNumGPSWaypoints(), 1000);
    EXPECT_EQ(loaded.MaxNumGPSRoutes(), 100);
    EXPECT_EQ(loaded.MaxNumGPSWptsPerRoute(), 100);
    EXPECT_EQ(loaded.MaxNumGPSRouteWaypoints(), 10000);
    EXPECT_EQ(loaded.MaxNumGPSIcons(), 1000);
    EXPECT_EQ(loaded.MaxNumGPSTrails(), 100);

    // Waypoints: the same records, by name.
    ASSERT_EQ(loaded.CountWaypoints(), 3);
    for (const auto& original : document.Waypoints().Records()) {
        const WaypointObject* copy = nullptr;
        for (const auto& w : loaded.Waypoints().Records()) {
            copy = w->WptName() == original->WptName() ? w.get() : copy;
        }
        ASSERT_NE(copy, nullptr) << original->WptName();
        EXPECT_EQ(copy->X(), original->X());
        EXPECT_EQ(copy->Y(), original->Y());
        EXPECT_EQ(copy->Altitude, original->Altitude);
        EXPECT_EQ(copy->WptSymbol(), original->WptSymbol());
        EXPECT_EQ(copy->WaypointType(), original->WaypointType());
        EXPECT_EQ(copy->DateModified().serial, original->DateModified().serial) << original->WptName();
    }
    // Every route leg on the same waypoint; the routes under their numbers.
    ASSERT_EQ(loaded.CountRoutes(), 2);
    for (const auto& [number, route] : document.Routes().Entries()) {
        const RouteObject* copy = loaded.Route(number);
        ASSERT_NE(copy, nullptr) << number;
        EXPECT_EQ(copy->RteName(), route->RteName());
        EXPECT_EQ(LegNames(loaded, *copy), LegNames(document, *route));
    }
    ASSERT_EQ(loaded.CountIcons(), 3);
    for (int16_t i = 0; i < 3; ++i) {
        ASSERT_NE(loaded.Icon(i), nullptr);
        EXPECT_EQ(loaded.Icon(i)->IcnSymbol(), document.Icon(i)->IcnSymbol());
        EXPECT_EQ(loaded.Icon(i)->X(), document.Icon(i)->X());
        EXPECT_EQ(loaded.Icon(i)->Y(), document.Icon(i)->Y());
    }
    ASSERT_EQ(loaded.CountTrails(), 2);
    for (int16_t t = 0; t < 2; ++t) {
        const TrailObject& a = *document.Trail(t);
        const TrailObject* b = loaded.Trail(t);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->TrlName(), a.TrlName());
        ASSERT_EQ(b->NumPoints(), a.NumPoints());
        for (int32_t k = 0; k < a.NumPoints(); ++k) {
            ASSERT_EQ(b->PointX(k), a.PointX(k)) << k;
            ASSERT_EQ(b->PointY(k), a.PointY(k)) << k;
            ASSERT_EQ(b->Continuous(k), a.Continuous(k)) << k;
        }
    }
}

TEST_F(UsrFiles, StoredSymbolsBecomeTheDocumentsSymbols) {
    const int32_t kIconSymbols[] = {10003, 198, 9999, INT32_MIN, INT32_MAX};
    const struct {
        int32_t stored;
        int32_t symbol;
    } cases[] = {{198, 42}, {94, 42}, {95, 43}, {199, 43}, {150, 0}, {0, 0}, {10005, 5}, {10000, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(DocumentWaypointSymbol(c.stored), c.symbol) << c.stored;
    }
    // Through a file: waypoint symbols are translated; icon symbols are not,
    // and any below the unit's range (a file may hold any 32-bit value)
    // become symbol 0.
    const std::string path = dir.File("symbols.usr");
    WriteWithControl(path, [&] {
        int16_t n = 0;
        int32_t lat = 0;
        for (const auto& c : cases) {
            ASSERT_EQ(control->DSCreateWaypoint(lat, lat, 0, "S" + std::to_string(c.stored), 0, c.stored, 0, &n), 0);
            lat += 1000;
        }
        for (const int32_t symbol : kIconSymbols) {
            ASSERT_EQ(control->DSAddIcon(1, 2, symbol, &n), 0);
        }
    });
    Load(loaded, path);
    ASSERT_TRUE(errors.file_errors.empty()) << errors.file_errors[0];
    ASSERT_EQ(loaded.CountWaypoints(), static_cast<int16_t>(std::size(cases)));
    for (const auto& w : loaded.Waypoints().Records()) {
        for (const auto& c : cases) {
            if (w->WptName() == "S" + std::to_string(c.stored)) {
                EXPECT_EQ(w->WptSymbol(), c.symbol) << c.stored;
            }
        }
    }
    const std::vector<int32_t> icon_symbols{3, 0, 0, 0, INT32_MAX - 10000};
    ASSERT_EQ(loaded.CountIcons(), static_cast<int16_t>(icon_symbols.size()));
    for (int16_t i = 0; i < loaded.CountIcons(); ++i) {
        EXPECT_EQ(loaded.Icon(i)->IcnSymbol(), icon_symbols[static_cast<size_t>(i)]) << kIconSymbols[i];
    }
}

TEST_F(UsrFiles, SymbolsOutsideTheUnitsRangeAreSavedAsSymbolZero) {
    // A record's symbol is any 32-bit number to the document (paste refuses
    // those no record can have, but code may set any); the file stores a
    // symbol plus the unit's base, and one that would leave the unit's range
    // is saved as symbol 0, as the reading side maps a stored one below it.
    const struct {
        int32_t pasted;
        int32_t loaded;
    } cases[] = {{7, 7},
                 {INT32_MAX - 10000, INT32_MAX - 10000},
                 {INT32_MAX - 9999, 0},
                 {INT32_MAX, 0},
                 {-1, 0},
                 {-9906, 0},
                 {INT32_MIN, 0}};
    for (const auto& c : cases) {
        const auto n = static_cast<int32_t>(&c - cases);
        WaypointObject* made = document.AddNewWaypoint();
        ASSERT_NE(made, nullptr);
        made->SetX(10);
        made->SetY(20);
        made->SetWptSymbol(c.pasted);
        made->SetWptName("S" + std::to_string(n));
        made->SetDateModified(platform::Date{37627.5});
        IconObject* icon = document.AddNewIcon();
        ASSERT_NE(icon, nullptr);
        icon->SetX(30 + n);
        icon->SetY(40);
        icon->SetIcnSymbol(c.pasted);
    }
    ASSERT_EQ(document.CountWaypoints(), static_cast<int16_t>(std::size(cases)));
    ASSERT_EQ(document.CountIcons(), static_cast<int16_t>(std::size(cases)));
    ASSERT_EQ(document.Waypoint(3)->WptSymbol(), INT32_MAX);
    ASSERT_EQ(document.Icon(3)->IcnSymbol(), INT32_MAX);

    const std::string path = dir.File("pasted.usr");
    Save(document, path);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    Load(loaded, path);
    ASSERT_TRUE(errors.file_errors.empty()) << errors.file_errors[0];
    ASSERT_EQ(loaded.CountWaypoints(), static_cast<int16_t>(std::size(cases)));
    for (const auto& w : loaded.Waypoints().Records()) {
        const auto& c = cases[std::stoi(w->WptName().substr(1))];
        EXPECT_EQ(w->WptSymbol(), c.loaded) << c.pasted;
    }
    ASSERT_EQ(loaded.CountIcons(), static_cast<int16_t>(std::size(cases)));
    for (int16_t i = 0; i < loaded.CountIcons(); ++i) {
        EXPECT_EQ(loaded.Icon(i)->IcnSymbol(), cases[static_cast<size_t>(i)].loaded) << cases[i].pasted;
    }
}

TEST_F(UsrFiles, TheControlsProgressShowsAsHalfRoundedToEven) {
    const std::pair<int16_t, int16_t> cases[] = {{0, 0}, {1, 0}, {3, 2}, {25, 12}, {75, 38}, {99, 50}, {100, 50}};
    for (const auto& [percent, shown] : cases) {
        EXPECT_EQ(ControlProgress(percent), shown) << percent;
    }
    // Progress events of a transfer the program did not start change nothing.
    files.DRLoadUserDataUpdate(40);
    files.DRSaveUserDataDone(0);
    EXPECT_TRUE(progress.values.empty());
}

// The message of a failed copy keeps its first line as it was and names the
// file and the cause: a full or read-only disk by the folder of the file
// written, which a link may lead to.
TEST_F(UsrFiles, CopyErrorsAreToldByTheSystemErrorWithTheFileAndTheCause) {
    const std::string target = "/media/card/trip.usr";
    const auto write = [](int error, const std::string& file) {
        FileWrite w;
        w.error = error;
        w.file = file;
        return w;
    };
    FileWrite read_only = write(0, target);
    read_only.read_only = true;
    FileWrite pipe = write(0, target);
    pipe.refused = EntryKind::Pipe;
    const struct {
        FileWrite write;
        std::string text;
    } cases[] = {
        {write(ENOSPC, target),
         "There is not enough space on the device.\r\nThe file /media/card/trip.usr could not "
         "be saved: the disk of /media/card is full."},
        {write(ENOSPC, "/mnt/real/trip.usr"),
         "There is not enough space on the device.\r\nThe file "
         "/media/card/trip.usr could not be saved: the disk of /mnt/real is full."},
        // A limit on the size of files is no full disk.
        {write(EFBIG, target),
         "The file /media/card/trip.usr could not be saved: it is larger than the system lets "
         "this program write a file (a limit on the size of files)."},
        {read_only,
         "Access to this file is denied.\r\nThe file /media/card/trip.usr could not be saved: the file "
         "is read-only."},
        {write(EROFS, target),
         "Access to this file is denied.\r\nThe file /media/card/trip.usr could not be saved: "
         "the disk of /media/card is read-only."},
        {write(EACCES, target),
         "Access to this file is denied.\r\nThe file /media/card/trip.usr could not be "
         "saved: the folder /media/card cannot be written."},
        {write(ENOENT, target),
         "An error occured has occured during the saving process.\r\nThe file "
         "/media/card/trip.usr could not be saved: the folder /media/card does not exist."},
        {pipe, "The file /media/card/trip.usr could not be saved: it is a named pipe, not a file of data."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CopyErrorText(c.write, target), c.text);
    }
}

TEST_F(UsrFiles, AReadOnlyTargetIsDeniedAndKeptAndTheWorkingFileGoes) {
    Fill(document);
    const std::string path = dir.File("locked.usr");
    std::ofstream(path) << "old contents";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    Save(document, path);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "Access to this file is denied.\r\nThe file " + path + " could not be saved: the file is read-only.");
    EXPECT_EQ(boxes.shown[0].title, "Error");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Critical);
    EXPECT_EQ(WorkingCopies(), std::vector<std::string>{});
    EXPECT_EQ(Contents(path), "old contents");
    EXPECT_TRUE(document.Dirty()) << "the document is still unsaved";
    EXPECT_EQ(StoreCount(), 0);
    EXPECT_FALSE(progress.visible);
}

// A device is no file of data: a save to it is refused before anything is
// written, and the document stays unsaved; a good save reports its target
// once the copy is done.
TEST_F(UsrFiles, ADeviceIsRefusedAndTheDocumentStaysDirty) {
    Fill(document);
    std::string saved_to;
    files.Saved = [&](const std::string& target) { saved_to = target; };
    // "/dev/full" has no ".usr": the control's road is taken directly.
    document.SetDirty(false);  // as the Save command does before it saves
    files.SaveUsrFile(document, "/dev/full");
    Wait();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "The file /dev/full could not be saved: it is a device, not a file of data.");
    EXPECT_TRUE(document.Dirty());
    EXPECT_EQ(saved_to, "") << "no eject before the file is there";
    EXPECT_EQ(WorkingCopies(), std::vector<std::string>{});
    EXPECT_FALSE(progress.visible);

    Save(document, dir.File("fine.usr"));
    EXPECT_EQ(saved_to, dir.File("fine.usr"));
}

// What a killed run left in the working folder: its place, its lock no
// longer held, with a large copy in it. A save works on a copy made afresh,
// which nothing of that one reaches. The next start clears the places whose
// program is gone, and only their copies: a place whose lock is held stays,
// as does anything a user put in the folder.
TEST_F(UsrFiles, WorkingCopiesGoAtTheNextStartOnlyWhenTheirProgramIsGone) {
    const std::string killed = working_folder + "/run-K1lled";
    std::filesystem::create_directories(killed);
    std::ofstream(killed + "/copy-1.usr") << std::string(200000, 'Z');
    std::ofstream(killed + "/lock");
    const std::string running = working_folder + "/run-Runn1n";
    std::filesystem::create_directories(running);
    std::ofstream(running + "/copy-1.usr") << "in use";
    const int lock = open((running + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    std::ofstream(working_folder + "/temp.usr") << "the user's";
    const std::string left_by_user = dir.File("working/run-Us3rs1");
    std::filesystem::create_directories(left_by_user);
    std::ofstream(left_by_user + "/notes.txt") << "the user's too";

    document.AddWaypoint(0, 1, 2, 0, "ONE", 0, Day(2020, 1, 1, 0), 0);
    const std::string path = dir.File("small.usr");
    Save(document, path);
    const std::string bytes = Contents(path);
    EXPECT_LT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.find('Z'), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(killed + "/copy-1.usr")) << "only a start clears what others left";

    { ControlUsrFiles next(*control, progress, working_folder); }
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_EQ(Contents(running + "/copy-1.usr"), "in use");
    EXPECT_EQ(Contents(working_folder + "/temp.usr"), "the user's");
    EXPECT_EQ(Contents(left_by_user + "/notes.txt"), "the user's too");
    close(lock);
}

TEST_F(UsrFiles, AFailedLoadIsToldAndLeavesTheDocumentAsItWas) {
    Fill(document);
    DocumentNameProbe::Name(document, "before.usr");
    document.SetDirty(true);
    const std::string junk = dir.File("junk.usr");
    std::ofstream(junk) << "this is no user data";
    files.Load(document, junk);
    Wait();
    ASSERT_EQ(errors.file_errors.size(), 1u);
    EXPECT_EQ(errors.file_errors[0], "The file " + junk + " is damaged or is not a GPS data file.");
    EXPECT_EQ(document.FileName(), "before.usr");
    EXPECT_TRUE(document.Dirty());
    EXPECT_EQ(document.CountWaypoints(), 3);
    EXPECT_EQ(document.CountTrails(), 2);
    EXPECT_EQ(StoreCount(), 0);
    EXPECT_FALSE(progress.visible);
    EXPECT_EQ(WorkingCopies(), std::vector<std::string>{});
}

TEST_F(UsrFiles, AMissingFileIsNotMadeAndAReadOnlyFileLoads) {
    const std::string missing = dir.File("missing.usr");
    Load(loaded, missing);
    ASSERT_EQ(errors.file_errors.size(), 1u);
    EXPECT_EQ(errors.file_errors[0], "The file " + missing + " could not be opened.");
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(progress.visible);

    Fill(document);
    const std::string path = dir.File("kept.usr");
    Save(document, path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string bytes = Contents(path);
    Load(loaded, path);
    EXPECT_EQ(errors.file_errors.size(), 1u);
    EXPECT_EQ(loaded.CountWaypoints(), 3);
    EXPECT_EQ(Contents(path), bytes);
}

// A file larger than any GPS data file (a sparse one costs nothing to make)
// is refused at once, in the call, before anything copies or reads it; the
// document stays as it was. One at the bound is read, and called damaged for
// what it holds.
TEST_F(UsrFiles, AFileLargerThanAnyGpsDataFileIsRefusedBeforeItIsCopied) {
    Fill(document);
    DocumentNameProbe::Name(document, "before.usr");
    document.SetDirty(true);
    const auto sparse = [&](uint64_t size) {
        const std::string path = dir.File("sparse " + std::to_string(size) + ".usr");
        std::ofstream{path};
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
        return path;
    };
    for (const uint64_t size : {qp::kMostUserDataStreamBytes + 1, uint64_t{4} << 30}) {
        const std::string big = sparse(size);
        errors.file_errors.clear();
        const auto started = std::chrono::steady_clock::now();
        files.Load(document, big);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "it was copied";
        ASSERT_FALSE(files.Busy()) << "the load of " << size << " bytes went on";
        ASSERT_EQ(errors.file_errors.size(), 1u);
        EXPECT_EQ(errors.file_errors[0], "The file " + big + " is larger than any GPS data file (" +
                                             std::to_string(size) + " bytes; a GPS data file holds at most " +
                                             std::to_string(qp::kMostUserDataStreamBytes) + ").");
        EXPECT_EQ(document.FileName(), "before.usr");
        EXPECT_TRUE(document.Dirty());
        EXPECT_EQ(document.CountWaypoints(), 3);
        EXPECT_FALSE(progress.visible);
        EXPECT_EQ(WorkingCopies(), std::vector<std::string>{});
    }
    const std::string at_bound = sparse(qp::kMostUserDataStreamBytes);
    errors.file_errors.clear();
    Load(document, at_bound);
    ASSERT_EQ(errors.file_errors.size(), 1u);
    EXPECT_EQ(errors.file_errors[0], "The file " + at_bound + " is damaged or is not a GPS data file.");
    EXPECT_EQ(WorkingCopies(), std::vector<std::string>{});
}

// The names of a load pass the unit's name filter. How many it changed is
// told once, at the end of the load; names it made alike another record's of
// the same kind are numbered apart, so that a save and the next load keep
// every record: none is merged with another for its name.
TEST_F(UsrFiles, NamesTheFilterChangesAreToldAndNoRecordIsLostToThem) {
    // A file the program wrote after a paste, whose names a unit cannot show
    // whole: two waypoints alike but for their names, which the filter
    // empties, and two routes over the same legs named alike but for case.
    for (int16_t n = 0; n < 5; ++n) {
        document.AddWaypoint(n, 1000 * n, 2000, 0, "Pier " + std::to_string(n), 0, Day(2020, 1, 1, 0), 0);
    }
    std::string e_acute;
    std::string euro;
    for (int i = 0; i < 512; ++i) {
        e_acute += "\xC3\xA9";
    }
    for (int i = 0; i < 341; ++i) {
        euro += "\xE2\x82\xAC";
    }
    document.AddWaypoint(5, 7000, 7000, 0, "", 0, Day(2020, 1, 1, 0), 0)->SetWptName(e_acute);
    document.AddWaypoint(6, 7000, 7000, 0, "", 0, Day(2020, 1, 1, 0), 0)->SetWptName(euro);
    document.AddRouteWithCollection(0, "", {0, 1})->SetRteName("harbour run");
    document.AddRouteWithCollection(1, "", {0, 1})->SetRteName("HARBOUR RUN");
    const std::string pasted = dir.File("pasted.usr");
    Save(document, pasted);
    ASSERT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;

    Load(loaded, pasted);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "4 names of the file " + pasted +
                  " were changed as a unit shows names: each word starts with a capital letter, and characters "
                  "outside the printable ASCII range are left out.\r\n2 of them became alike another's and were "
                  "numbered to keep their records apart.");
    EXPECT_EQ(boxes.shown[0].title, "Warning");
    const auto names = [](const GPSData& doc) {
        std::multiset<std::string> all;
        for (const auto& w : doc.Waypoints().Records()) {
            all.insert("w:" + w->WptName());
        }
        for (const auto& r : doc.Routes().Records()) {
            all.insert("r:" + r->RteName());
        }
        return all;
    };
    const std::multiset<std::string> expected{"w:Pier 0", "w:Pier 1", "w:Pier 2",      "w:Pier 3",       "w:Pier 4",
                                              "w:",       "w:2",      "r:Harbour Run", "r:Harbour Run 2"};
    EXPECT_EQ(names(loaded), expected);

    // Saved and opened again, every record is there, and nothing more is told.
    const std::string again = dir.File("again.usr");
    Save(loaded, again);
    GPSData reopened;
    reopened.notifier = &boxes;
    reopened.usr_files = &files;
    boxes.shown.clear();
    Load(reopened, again);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
    EXPECT_EQ(reopened.CountWaypoints(), 7);
    EXPECT_EQ(reopened.CountRoutes(), 2);
    EXPECT_EQ(names(reopened), expected);
}

TEST_F(UsrFiles, ASecondTransferWhileOneRunsIsRefused) {
    Fill(document);
    document.SaveFile(dir.File("first.usr"));
    ASSERT_TRUE(files.Busy());
    loaded.SetDirty(false);
    loaded.SaveFile(dir.File("second.usr"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "File Error");
    EXPECT_TRUE(loaded.Dirty());
    // A refused load leaves the document named as it was.
    DocumentNameProbe::Name(loaded, "mine.usr");
    files.Load(loaded, dir.File("first.usr"));
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(loaded.FileName(), "mine.usr");
    Wait();
    EXPECT_TRUE(std::filesystem::exists(dir.File("first.usr")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("second.usr")));
}

TEST_F(UsrFiles, RecordsBeyondTheStoresCapacityAreReported) {
    document.StoreCapacities(1100, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    for (int16_t n = 0; n < 1001; ++n) {
        document.AddWaypoint(n, n, n, 0, "W" + std::to_string(n), 0, Day(2020, 1, 1, 0), 0);
    }
    Save(document, dir.File("many.usr"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "The file could not take all of the data: 1 waypoints were not saved.");
    EXPECT_TRUE(document.Dirty());
    EXPECT_EQ(StoreCount(), 0);
}

// Names the file holds only cut: the message lists the first ten and counts
// the rest, trail names too; a name at the limit is whole and not listed.
TEST_F(UsrFiles, NamesTheFileCutsAreListedAndTheRestCounted) {
    for (int16_t n = 0; n < 12; ++n) {
        document.AddWaypoint(n, n, n, 0, std::to_string(n) + std::string(1024, '7'), 0, Day(2020, 1, 1, 0), 0);
    }
    document.AddWaypoint(12, 12, 12, 0, std::string(1024, '8'), 0, Day(2020, 1, 1, 0), 0);
    const std::vector<int16_t> flags{0, 1};
    document.AddTrail(0, std::string(2000, '9'), 0, 0, {1, 2}, {3, 4}, &flags);
    Save(document, dir.File("cut.usr"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    const std::string& said = boxes.shown[0].text;
    EXPECT_EQ(said.rfind("The file " + dir.File("cut.usr") + " holds at most 1024 bytes", 0), 0u) << said;
    EXPECT_NE(said.find("\r\nthe name of waypoint 1 \"07777777777777777777...\" (1025 characters, 1024 kept)\r\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("8888"), std::string::npos) << said;
    EXPECT_EQ(said.substr(said.rfind("\r\n")), "\r\nand 3 more.") << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 11) << said;
    EXPECT_TRUE(document.Dirty());
}

// Names and comments are counted and cut in characters: one of letters of
// two or three bytes is told in letters, and one the file must cut ends on a
// whole letter. (The document keeps only the letters a unit shows of a name
// that it reads, so the comments show what the file holds.)
TEST_F(UsrFiles, NamesAreCountedAndCutInCharacters) {
    const auto times = [](int n, const std::string& letter) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            text += letter;
        }
        return text;
    };
    const std::string e = "\xC3\xA9";         // e acute, two bytes
    const std::string euro = "\xE2\x82\xAC";  // the euro sign, three bytes
    document.AddWaypoint(0, 0, 0, 0, "", 0, Day(2020, 1, 1, 0), 0)->SetWptName(times(600, e));
    document.AddWaypoint(1, 1, 1, 0, "Ok", 0, Day(2020, 1, 1, 0), 0)->Comment = times(342, euro);
    document.AddWaypoint(2, 2, 2, 0, "", 0, Day(2020, 1, 1, 0), 0)->Comment = times(512, e);
    document.AddRouteWithCollection(0, "", {0, 1})->SetRteName("a" + times(400, euro));
    const std::string path = dir.File("letters.usr");
    Save(document, path);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "The file " + path +
                  " holds at most 1024 bytes of a name or comment (a character takes one to four); these were saved "
                  "cut to fit:\r\nthe name of waypoint 1 \"" +
                  times(20, e) +
                  "...\" (600 characters, 512 kept)"
                  "\r\nthe comment of waypoint 2 \"Ok\" (342 characters, 341 kept)"
                  "\r\nthe name of route 1 \"a" +
                  times(19, euro) + "...\" (401 characters, 342 kept)");
    const std::string bytes = Contents(path);
    EXPECT_NE(bytes.find(std::string("\x00\x04\x00\x00", 4) + times(512, e)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\x00\x04\x00\x00", 4) + "a" + times(341, euro)), std::string::npos);
    Load(loaded, path);
    EXPECT_TRUE(errors.file_errors.empty());
    ASSERT_EQ(loaded.CountWaypoints(), 3);
    EXPECT_EQ(loaded.Waypoint(1)->Comment, times(341, euro));
    EXPECT_EQ(loaded.Waypoint(2)->Comment, times(512, e));
}

// A record the store cannot hold whole (a route over its legs, a trail over
// its points) stays out of the file, and the message says so; the one at the
// limit is saved whole.
TEST_F(UsrFiles, ARecordTheStoreCutsIsLeftOutOfTheFile) {
    document.StoreCapacities(1000, 100, 100, 1000, 200, 20000, 30000);
    document.AddWaypoint(1, 1000, 1000, 0, "ONE", 0, Day(2020, 1, 1, 0), 0);
    document.AddWaypoint(2, 2000, 2000, 0, "TWO", 0, Day(2020, 1, 1, 0), 0);
    const auto legs = [](int16_t count) {
        std::vector<int16_t> list;
        for (int16_t k = 0; k < count; ++k) {
            list.push_back(static_cast<int16_t>(1 + k % 2));
        }
        return list;
    };
    document.AddRouteWithCollection(0, "Full", legs(100));
    document.AddRouteWithCollection(1, "Over", legs(101));
    const auto add_trail = [&](int16_t number, const std::string& name, int32_t points) {
        std::vector<int32_t> x, y;
        std::vector<int16_t> flags;
        for (int32_t k = 0; k < points; ++k) {
            x.push_back(k);
            y.push_back(-k);
            flags.push_back(1);
        }
        document.AddTrail(number, name, 0, 0, x, y, &flags);
    };
    add_trail(0, "Full", 10000);
    add_trail(1, "Over", 10001);
    const std::string path = dir.File("cut.usr");
    Save(document, path);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "The file could not take all of the data: 1 routes, 1 trails were not saved.");
    EXPECT_TRUE(document.Dirty());
    EXPECT_EQ(StoreCount(), 0);

    Load(loaded, path);
    EXPECT_TRUE(errors.file_errors.empty());
    ASSERT_EQ(loaded.Routes().Records().size(), 1u);
    EXPECT_EQ(loaded.Routes().Records()[0]->RteName(), "Full");
    EXPECT_EQ(loaded.Routes().Records()[0]->NumWaypoints(), 100);
    ASSERT_EQ(loaded.Trails().Records().size(), 1u);
    EXPECT_EQ(loaded.Trails().Records()[0]->TrlName(), "Full");
    EXPECT_EQ(loaded.Trails().Records()[0]->NumPoints(), 10000);
}

}  // namespace
}  // namespace ktv

namespace ktv {
namespace {

// Where each section of a user-data stream ends, and where the length of
// each of its texts stands, read from its bytes.
struct StreamLayout {
    size_t waypoints = 0, routes = 0, icons = 0, trails = 0;
    // The offsets of the texts' lengths: each waypoint's name and comment,
    // each route's name and the name of each route's first leg, each trail's
    // name.
    std::vector<size_t> waypoint_names, waypoint_comments, route_names, leg_names, trail_names;
};

StreamLayout FindLayout(const std::string& bytes) {
    size_t at = 4;
    const auto u8 = [&] { return static_cast<uint8_t>(bytes.at(at++)); };
    const auto u16 = [&] {
        const uint8_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    };
    const auto u32 = [&] {
        const uint16_t low = u16();
        return static_cast<uint32_t>(low | static_cast<uint32_t>(u16()) << 16);
    };
    const auto text = [&](std::vector<size_t>* lengths) {
        if (lengths != nullptr) {
            lengths->push_back(at);
        }
        at += u32();
    };
    StreamLayout layout;
    const auto waypoint = [&](std::vector<size_t>* names, std::vector<size_t>* comments) {
        at += 12;
        text(names);
        text(comments);
        at += 10;
    };
    for (int n = u16(); n > 0; --n) {
        at += 2;
        waypoint(&layout.waypoint_names, &layout.waypoint_comments);
    }
    layout.waypoints = at;
    for (int n = u16(); n > 0; --n) {
        text(&layout.route_names);
        int legs = u16();
        at += 1;
        for (bool first = true; legs > 0; --legs, first = false) {
            waypoint(first ? &layout.leg_names : nullptr, nullptr);
        }
    }
    layout.routes = at;
    const size_t icons = u16();
    at += 12 * icons;
    layout.icons = at;
    for (int n = u16(); n > 0; --n) {
        text(&layout.trail_names);
        at += 1;
        int points = u16();
        at += 2;
        while (points > 0) {
            const int section = u16();
            at += 9 * static_cast<size_t>(section);
            points -= section;
        }
    }
    layout.trails = at;
    return layout;
}

// Writes `bytes` as a file and loads it over a document named "before.usr":
// the load says the file is damaged, with what could be read of it (`read`),
// and leaves the document and the store as they were.
void UsrFiles::ExpectDamaged(const std::string& bytes, const std::string& read) {
    const std::string path = dir.File("damaged.usr");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    errors.file_errors.clear();
    DocumentNameProbe::Name(loaded, "before.usr");
    Load(loaded, path);
    EXPECT_EQ(errors.file_errors,
              std::vector<std::string>{"The file " + path + " is damaged or is not a GPS data file." + read});
    EXPECT_EQ(loaded.FileName(), "before.usr");
    EXPECT_EQ(loaded.CountWaypoints(), 0);
    EXPECT_EQ(StoreCount(), 0);
}

// A file that ends early, at any section's end or inside its header, or
// that has bytes after its data, is damaged: it is never taken as a shorter
// document, and the message says what could be read of it.
TEST_F(UsrFiles, AFileThatEndsEarlyOrRunsOnIsDamaged) {
    Fill(document);
    const std::string whole_path = dir.File("whole.usr");
    Save(document, whole_path);
    const std::string whole = Contents(whole_path);
    const StreamLayout ends = FindLayout(whole);
    ASSERT_EQ(ends.trails, whole.size());
    const std::string nothing = "";
    const std::string after_waypoints = "\r\nWhat could be read of it: 3 waypoints.";
    const std::string after_routes = "\r\nWhat could be read of it: 3 waypoints, 2 routes.";
    const std::string after_icons = "\r\nWhat could be read of it: 3 waypoints, 2 routes, 3 icons.";
    const std::string all_but_a_trail = "\r\nWhat could be read of it: 3 waypoints, 2 routes, 3 icons, 1 trails.";
    const std::string all = "\r\nWhat could be read of it: 3 waypoints, 2 routes, 3 icons, 2 trails.";
    struct Case {
        const char* what;
        std::string bytes;
        const std::string& read;
    };
    const Case cases[] = {
        {"no bytes", whole.substr(0, 0), nothing},
        {"one byte", whole.substr(0, 1), nothing},
        {"the version only", whole.substr(0, 2), nothing},
        {"three bytes", whole.substr(0, 3), nothing},
        {"the header only", whole.substr(0, 4), nothing},
        {"cut after the waypoints", whole.substr(0, ends.waypoints), after_waypoints},
        {"cut after the routes", whole.substr(0, ends.routes), after_routes},
        {"cut after the icons", whole.substr(0, ends.icons), after_icons},
        // The last trail is begun before its last point is missed: it is no
        // trail that was read.
        {"one byte short", whole.substr(0, whole.size() - 1), all_but_a_trail},
        {"a byte more", whole + std::string(1, '\0'), all},
        {"more bytes", whole + "MORE", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectDamaged(c.bytes, c.read);
    }
}

// A text whose length is more than a text may have (1024 bytes) is damage:
// the load stops there, whichever record the text belongs to and whatever
// follows it, and the message counts only the records read whole before it.
TEST_F(UsrFiles, ATextLengthPastTheLimitIsDamageAndOnlyWholeRecordsAreCounted) {
    Fill(document);
    const std::string whole_path = dir.File("whole.usr");
    Save(document, whole_path);
    const std::string whole = Contents(whole_path);
    const StreamLayout layout = FindLayout(whole);
    ASSERT_EQ(layout.waypoint_names.size(), 3u);
    ASSERT_EQ(layout.route_names.size(), 2u);
    ASSERT_EQ(layout.leg_names.size(), 2u);
    ASSERT_EQ(layout.trail_names.size(), 2u);
    struct Case {
        const char* what;
        size_t at;
        std::string read;
    };
    const Case cases[] = {
        {"the first waypoint's name", layout.waypoint_names[0], ""},
        {"the third waypoint's comment", layout.waypoint_comments[2], "2 waypoints"},
        {"the first route's name", layout.route_names[0], "3 waypoints"},
        {"the second route's first leg's name", layout.leg_names[1], "3 waypoints, 1 routes"},
        {"the first trail's name", layout.trail_names[0], "3 waypoints, 2 routes, 3 icons"},
        {"the second trail's name", layout.trail_names[1], "3 waypoints, 2 routes, 3 icons, 1 trails"},
    };
    for (const Case& c : cases) {
        for (const uint32_t length : {1025u, 40000u, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(length) + " bytes");
            std::string bytes = whole;
            for (int i = 0; i < 4; ++i) {
                bytes[c.at + static_cast<size_t>(i)] = static_cast<char>(length >> (8 * i));
            }
            ExpectDamaged(bytes, c.read.empty() ? "" : "\r\nWhat could be read of it: " + c.read + ".");
        }
    }
}

// A copy that an unfinished save left beside the user's file is named when
// the file opens, and left where it is; the file itself loads.
TEST_F(UsrFiles, ACopyLeftByAnUnfinishedSaveIsNamedAndKept) {
    Fill(document);
    const std::string path = dir.File("k.usr");
    Save(document, path);
    std::string left = TemporaryPatternBeside(path);
    left.replace(left.size() - 6, 6, "Qw3Er5");
    std::ofstream(left) << Contents(path);
    // The user's own copies are none of the program's.
    std::ofstream(path + ".backup") << Contents(path);
    std::ofstream(dir.File(".k.usr.Qw3Er5")) << Contents(path);
    Load(loaded, path);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "A save of " + path + " did not finish and left this copy beside it:\r\n" + left +
                                       "\r\nIt may hold newer data than the file. It was not removed.");
    EXPECT_TRUE(std::filesystem::exists(left));
    EXPECT_EQ(loaded.CountWaypoints(), 3);
    EXPECT_TRUE(errors.file_errors.empty());
}

}  // namespace
}  // namespace ktv
