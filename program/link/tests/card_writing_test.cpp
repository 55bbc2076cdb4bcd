// Card writing against a scripted card: the file image and its packets, the
// opening with its messages and the short-name retry, packets in order through
// the transfer engine, a failed packet and a cancel that leave no file, and the
// host the file goes to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "control/runtime/messaging/kernel_result.h"
#include "program/link/card_files.h"
#include "program/link/card_writing.h"
#include "program/link/tests/fake_link.h"
#include "program/link/transfer_engine.h"
#include "testsupport/late_action.h"
#include "testsupport/temp_dir.h"

namespace ktv::linktest {
namespace {

// Byte i is (i * 131 + 7) % 256, so the run begins 7, 138, 13. As 131 is odd, 256 bytes in a row
// hold each value once, zero included: text handling that stops at a zero byte, or data shifted by
// 1 to 255 bytes, shows up in a comparison.
std::string Bytes(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<char>((i * 131 + 7) % 256);
    }
    return out;
}

TEST(StringNCopy, CopiesExactlyTheCountZeroBytesIncluded) {
    const char source[] = {'a', '\0', 'b', '\0', 'c'};
    // The x fill shows how far a copy wrote: with a count of 4 the last three must still be x.
    char destination[7] = {'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    StringNCopy(destination, source, 4);
    // Both strings are built with an explicit length of 7, since building them from a plain
    // pointer would end at the first zero byte.
    EXPECT_EQ(std::string(destination, 7), std::string("a\0b\0xxx", 7));
    StringNCopy(destination, source, 0);
    EXPECT_EQ(destination[0], 'a');
}

TEST(FlashDataObject, LoadsAWholeFileAndHandsOutPackets) {
    testsupport::TempDir dir;
    const std::string bytes = Bytes(1000);
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before LoadData opens it.
    std::ofstream(dir.File("map.qcm"), std::ios::binary) << bytes;
    FlashDataObject image;
    ASSERT_TRUE(image.LoadData(dir.File("map.qcm")));
    EXPECT_EQ(image.DataLength(), 1000);
    struct Case {
        int32_t address;
        int16_t asked, given;
    };
    // The addresses walk the edges of a 1000-byte image: 512 leaves 1000 - 512 = 488 bytes, 999
    // leaves one, and 1000 is the first address with nothing behind it. Addresses past the end or
    // below zero give a length of 0 as well.
    for (const Case c : {Case{0, 512, 512}, Case{512, 512, 488}, Case{999, 512, 1}, Case{1000, 512, 0},
                         Case{5000, 512, 0}, Case{-1, 512, 0}}) {
        // The single 9 is a marker. It must be replaced, not appended to, when data is given, and
        // must survive when none is.
        std::vector<uint8_t> packet = {9};
        // The length goes both ways: it carries the count asked for into GetPacket and comes back
        // as the count given.
        int16_t length = c.asked;
        image.GetPacket(packet, c.address, length);
        EXPECT_EQ(length, c.given) << c.address;
        if (c.given > 0) {
            EXPECT_EQ(std::string(packet.begin(), packet.end()), bytes.substr(static_cast<size_t>(c.address), c.given));
        } else {
            EXPECT_EQ(packet, std::vector<uint8_t>{9}) << "left alone";
        }
    }
}

TEST(FlashDataObject, AMissingOrEmptyFileLeavesNoData) {
    testsupport::TempDir dir;
    // Opening the stream creates the file and nothing is written to it, so its size is 0.
    std::ofstream(dir.File("empty.qcm"), std::ios::binary).flush();
    // The third name is the directory itself, which exists but is no file to load; it has to fail
    // like the other two.
    for (const std::string& name : {dir.File("missing.qcm"), dir.File("empty.qcm"), dir.Path()}) {
        FlashDataObject image;
        EXPECT_FALSE(image.LoadData(name)) << name;
        EXPECT_EQ(image.DataLength(), 0);
        std::vector<uint8_t> packet;
        // Starts at a full packet so that the 0 expected below must have been set by GetPacket.
        int16_t length = 512;
        image.GetPacket(packet, 0, length);
        EXPECT_EQ(length, 0);
    }
}

// A map named by a link, read through it; a named pipe, which has no size
// and whose open waits for a writer, is refused at once. Should the load wait
// on the pipe, a writer comes after a few seconds and lets it go on.
TEST(FlashDataObject, TheFileANameLeadsToIsReadAndAPipeIsNotWaitedOn) {
    testsupport::TempDir dir;
    const std::string bytes = Bytes(1000);
    std::ofstream(dir.File("real.qcm"), std::ios::binary) << bytes;
    // The link's target is relative, so it is resolved from the directory that holds the link, not
    // from the test's working directory.
    std::filesystem::create_symlink("real.qcm", dir.File("link.qcm"));
    FlashDataObject linked;
    ASSERT_TRUE(linked.LoadData(dir.File("link.qcm")));
    EXPECT_EQ(linked.DataLength(), 1000);

    const std::string pipe = dir.File("map.fifo");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading blocks until some writer opens it, so this late open and close
    // would free a stuck load instead of hanging the test run. The lambda holds the path by
    // reference, which works because the path is declared first and so outlives the writer.
    testsupport::LateAction writer(std::chrono::seconds(3),
                                   [&pipe] { ::close(::open(pipe.c_str(), O_WRONLY | O_CLOEXEC)); });
    const auto started = std::chrono::steady_clock::now();
    FlashDataObject image;
    EXPECT_FALSE(image.LoadData(pipe));
    const auto took = std::chrono::steady_clock::now() - started;
    (void)writer.CallOff();
    // The limit lies below the writer's three seconds: a load that had to be freed by the writer
    // takes at least three and fails here, while a refusal at once passes with room for a slow
    // machine.
    EXPECT_LT(took, std::chrono::seconds(2)) << "the load waited on the pipe";
    EXPECT_EQ(image.DataLength(), 0);
}

TEST(ShortFileName, GivesTheShortAliasOfALongName) {
    // The pairs pin the rules. Letters become capitals, spaces and all dots but the last are
    // dropped, and an unusable character becomes an underscore. The extension is cut to three. A
    // name changed in more than its case gets a base of at most six characters plus ~1, even a
    // short one: "My Map" gives MYMAP~1. A name that fits already gets no tail, and one made of
    // only spaces and dots gives an empty alias.
    const std::map<std::string, std::string> cases = {
        {"C:\\maps\\Long name map.qcm", "LONGNA~1.QCM"},
        {"My Map", "MYMAP~1"},
        {"map.qcm", "MAP.QCM"},
        {"MAP.QCM", "MAP.QCM"},
        {"a.b.c.qcm", "ABC~1.QCM"},
        {"chart+1.qcmap", "CHART_~1.QCM"},
        // The card's short names hold no brackets.
        {"a(b).qm7", "A_B_~1.QM7"},
        {"Harbour (West).qcm", "HARBOU~1.QCM"},
        {"x\\ ...", ""},
    };
    for (const auto& [path, alias] : cases) {
        EXPECT_EQ(ShortFileName(path), alias) << path;
    }
    // The tail takes room from the base as it grows.
    const struct {
        // Base and tail share eight characters. Tail ~10 leaves five for the base, ~999999 leaves
        // one, and ~1000000 would leave none, so the alias is empty, as it is for number 0. A name
        // that needs no tail ignores the number.
        const char* path;
        uint32_t number;
        const char* alias;
    } numbered[] = {
        {"Harbour North.qcm", 2, "HARBOU~2.QCM"},
        {"Harbour North.qcm", 10, "HARBO~10.QCM"},
        {"My Map", 10, "MYMAP~10"},
        {"Harbour North.qcm", 999999, "H~999999.QCM"},
        {"Harbour North.qcm", 1000000, ""},
        {"Harbour North.qcm", 0, ""},
        {"map.qcm", 2, "MAP.QCM"},
    };
    for (const auto& n : numbered) {
        EXPECT_EQ(ShortFileName(n.path, n.number), n.alias) << n.path << " " << n.number;
    }
    // CardFileName only removes the folders, with a backslash as separator; spaces and letter case
    // stay as they are.
    EXPECT_EQ(CardFileName("C:\\a\\b c.qcm"), "b c.qcm");
    EXPECT_EQ(CardFileName("plain.qcm"), "plain.qcm");
}

// A card on each host: files by handle, results scripted per call.
class CardControl : public FakeControl {
public:
    // The announced size and the received data are kept apart, so a test can compare what was
    // promised at the open with what arrived. The open flag comes last so that the five-value
    // initialisers below leave it true.
    struct File {
        int16_t host, device;
        std::string name;
        int32_t size;
        std::string data;
        bool open = true;
    };
    // Ordered by handle, which gives Listed a stable order. Pointers to the entries stay valid
    // while others are added, because a map does not move its elements.
    std::map<int32_t, File> files;
    std::vector<int32_t> open_results;  // given in turn, then 0
    // Counted from 0 over the whole life of the control, not per file; -1 matches no packet.
    int fail_write_at = -1;             // the packet number that fails
    int writes = 0;
    std::vector<std::string> names_offered;

    // The name is recorded before the scripted result is looked at, so refused names are seen by
    // the tests too. A nonzero result returns before a file is made and leaves the handle unset; a
    // scripted 0, or an empty script, opens the file.
    int32_t FLOpenFileForWrite(int16_t device, int32_t size, const std::string& name, int32_t, int16_t,
                               int16_t type, int32_t* handle) override {
        Log("FLOpenFileForWrite", device);
        names_offered.push_back(name);
        EXPECT_EQ(type, 10);
        if (!open_results.empty()) {
            const int32_t r = open_results.front();
            open_results.erase(open_results.begin());
            if (r != 0) {
                return r;
            }
        }
        *handle = 40 + static_cast<int32_t>(files.size());
        // The file belongs to the host selected at the moment of the call, which is how the tests
        // find out whether the right host was selected before the open.
        files[*handle] = {current, device, name, size, {}};
        return 0;
    }
    int32_t FLWriteFileData(int32_t handle, int32_t size, const uint8_t* data) override {
        Log("FLWriteFileData", size);
        // The counter goes up first, so failed packets are counted as well. The host test runs
        // only for a handle that exists, so the lookup by index cannot create an entry. A write
        // made while another host is selected fails, so a complete file proves that its own host
        // was selected for each packet.
        if (writes++ == fail_write_at || !files.contains(handle) || files[handle].host != current) {
            return 3;
        }
        files[handle].data.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
        return 0;
    }
    // Closing keeps the file on the card and only clears its flag; an unknown handle still answers
    // 0.
    int32_t FLCloseFile(int32_t handle) override {
        Log("FLCloseFile", handle);
        if (files.contains(handle)) {
            files[handle].open = false;
        }
        return 0;
    }
    // A scripted refusal is answered before the map is touched, so the file stays. Otherwise a
    // second erase of the same handle answers 1, as nothing was there to remove.
    int32_t FLEraseFile(int32_t handle) override {
        Log("FLEraseFile", handle);
        if (erase_refused != 0) {
            return erase_refused;
        }
        return files.erase(handle) == 1 ? 0 : 1;
    }
    // Stays in force for each later erase until it is set back to 0, unlike the open results,
    // which are used up.
    int32_t erase_refused = 0;
    // The files of the current host, in handle order.
    std::vector<const File*> Listed() const {
        std::vector<const File*> out;
        for (const auto& [handle, file] : files) {
            if (file.host == current) {
                out.push_back(&file);
            }
        }
        return out;
    }
    int32_t FLGetNumFiles(int16_t* count) override {
        *count = static_cast<int16_t>(Listed().size());
        return 0;
    }
    // The index counts the current host's files only, so it has to agree with FLGetNumFiles. A
    // File does not carry its handle; it is found again by comparing addresses with the map's
    // entries. The size reported is that of the data received, not the announced one.
    int32_t FLGetFileStatus(int16_t index, FileStatus* status) override {
        const auto listed = Listed();
        if (index < 0 || static_cast<size_t>(index) >= listed.size()) {
            return 1;
        }
        for (const auto& [handle, file] : files) {
            if (&file == listed[static_cast<size_t>(index)]) {
                *status = FileStatus{handle, static_cast<int32_t>(file.data.size()), file.device, file.name};
            }
        }
        return 0;
    }
};

// The fixture joins a real Connection and TransferEngine to the scripted control. Host 2 is the
// linked unit and the target when no host is named; host 3 is a second one that must be chosen by
// number. The members are declared in order of use: link refers to control, view and events, and
// engine to link, so each is built after what it needs and destroyed before it.
class CardWriting : public ::testing::Test {
protected:
    CardWriting() {
        control.hosts[2] = FakeHost{};
        control.hosts[3] = FakeHost{};
        link.RequestUpdates();
        link.NWNewHost(2);
        std::ofstream(dir.File("Long name map.qcm"), std::ios::binary) << bytes;
        EXPECT_TRUE(image.LoadData(dir.File("Long name map.qcm")));
        // The engine holds only a pointer to the image. The image is declared before the engine,
        // so it outlives it.
        engine.CartridgeData = &image;
    }
    // Runs the engine as the main window does: each answer re-arms the timer.
    void RunPackets() {
        // The state and offset are set by hand because StartFlashProgramming is called on the
        // link, not on the engine; without kWritePackets the loop would not run at all.
        engine.TransferState = kWritePackets;
        engine.PacketOffset = 0;
        size_t answered = 0;
        // The guard ends the loop should the engine never leave the writing state, so such an
        // error shows as a failed test rather than a hang.
        for (int guard = 0; guard < 100 && engine.TransferState == kWritePackets; ++guard) {
            engine.tmrTransfer_Timer();
            // A tick that adds no answer to events.sent would leave the real timer unarmed, so the
            // loop must not tick again on its behalf.
            if (events.sent.size() == answered) {
                break;  // nothing re-armed the timer
            }
            answered = events.sent.size();
            // A false answer reports a failed packet, after which no further tick may be made.
            if (!events.sent.back()) {
                break;
            }
        }
    }

    testsupport::TempDir dir;
    // At 512 bytes a packet, 1000 bytes make one full packet and a last one of 488, so both the
    // usual and the short case are run.
    const std::string bytes = Bytes(1000);
    CardControl control;
    FakeView view;
    CardEvents events;
    Connection link{control, view, events};
    FlashDataObject image;
    std::vector<float> progress;
    int beeps = 0;
    int enables = 0;
    // Only the first three callbacks are watched: progress, beep and enable. The others are left
    // empty. The lambdas write to members of the fixture, so those are declared before the engine.
    TransferEngine engine{link, {[this](float p) { progress.push_back(p); }, [this] { ++beeps; },
                                 [this] { ++enables; }, {}, {}, {}, {}, {}, {}, {}}};
};

TEST_F(CardWriting, AFileGoesOutInPacketsOf512AndIsClosed) {
    ASSERT_TRUE(link.StartFlashProgramming(dir.File("Long name map.qcm"), 1, image.DataLength()));
    EXPECT_EQ(events.started, 1);
    // The card is offered the bare file name, though the call was given the full path.
    EXPECT_EQ(control.names_offered, std::vector<std::string>{"Long name map.qcm"});
    RunPackets();
    ASSERT_EQ(control.files.size(), 1U);
    const CardControl::File& file = control.files.begin()->second;
    EXPECT_EQ(file.host, 2);
    EXPECT_EQ(file.device, 1);
    EXPECT_EQ(file.size, 1000);
    EXPECT_TRUE(file.data == bytes);
    EXPECT_FALSE(file.open);
    EXPECT_EQ(control.Args("FLWriteFileData"), (std::vector<int32_t>{512, 488}));
    // After the first packet 512 of 1000 bytes are out, which is 51.2 percent; after the second,
    // 100. Each value is reported twice.
    EXPECT_EQ(progress, (std::vector<float>{51.2F, 51.2F, 100.0F, 100.0F}));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(control.current, 0) << "the program's own host again";
    // Finished, the write is no longer under way: a cancel leaves the file.
    EXPECT_EQ(engine.TransferState, kTransferCancelled);
    engine.CancelTransfer();
    EXPECT_EQ(control.Count("FLEraseFile"), 0);
    EXPECT_EQ(control.files.size(), 1U);
}

TEST_F(CardWriting, AFailedPacketStopsClosesAndErasesTheFileAndSaysWhere) {
    // Counting from 0, this is the second packet, which starts at address 512, the address the
    // message must name.
    control.fail_write_at = 1;
    ASSERT_TRUE(link.StartFlashProgramming(dir.File("Long name map.qcm"), 1, image.DataLength()));
    RunPackets();
    EXPECT_TRUE(control.files.empty());
    // The failed write is logged too, so 2 means that the failed packet was not tried again.
    EXPECT_EQ(control.Count("FLWriteFileData"), 2);
    EXPECT_EQ(control.Count("FLCloseFile"), 1);
    ASSERT_EQ(view.boxes.size(), 1U);
    EXPECT_EQ(view.boxes[0].text, "Error writing file at address 512.");
    EXPECT_EQ(view.boxes[0].style, 16);
    EXPECT_EQ(view.boxes[0].title, "Write Error");
    // One answer for the packet that arrived and one for the packet that failed; the second is
    // what ends RunPackets.
    EXPECT_EQ(events.sent, (std::vector<bool>{true, false}));
    EXPECT_EQ(beeps, 0);
    EXPECT_NE(engine.TransferState, kWritePackets);
    engine.CancelTransfer();
    EXPECT_EQ(control.Count("FLEraseFile"), 1) << "nothing erased twice";
}

TEST_F(CardWriting, CancelWhileWritingClosesAndErases) {
    ASSERT_TRUE(link.StartFlashProgramming(dir.File("Long name map.qcm"), 1, image.DataLength()));
    engine.TransferState = kWritePackets;
    // A single tick sends the first 512 bytes, so the cancel meets a file that is open and
    // incomplete.
    engine.tmrTransfer_Timer();
    engine.CancelTransfer();
    EXPECT_TRUE(control.files.empty());
    EXPECT_EQ(enables, 1);
    // Stands for a timer event that was already due when the cancel came.
    engine.tmrTransfer_Timer();
    EXPECT_EQ(control.Count("FLWriteFileData"), 1) << "a cancelled engine writes nothing";
}

TEST_F(CardWriting, ARefusedNameIsOfferedOnceInItsShortForm) {
    // One scripted refusal: the long name meets the 5, the script is then empty, and the short
    // name is accepted.
    control.open_results = {5};
    ASSERT_TRUE(link.StartFlashProgramming(dir.File("Long name map.qcm"), 1, 1000));
    EXPECT_EQ(control.names_offered, (std::vector<std::string>{"Long name map.qcm", "LONGNA~1.QCM"}));
    // Now both names are refused. A third offer would find the script empty and succeed, so the
    // false result below also shows that the retry happens once.
    control.open_results = {5, 5};
    control.names_offered.clear();
    EXPECT_FALSE(link.StartFlashProgramming("C:\\maps\\Long name map.qcm", 1, 1000));
    EXPECT_EQ(control.names_offered.size(), 2U);
    // The only box belongs to the second call; the first call, saved by its short name, must have
    // shown none.
    ASSERT_EQ(view.boxes.size(), 1U);
    EXPECT_EQ(view.boxes[0].text,
              "Illegal filename.\r\nThe card takes neither \"Long name map.qcm\" nor its short form \"LONGNA~1.QCM\".");
    EXPECT_EQ(view.boxes[0].style, 0);
    // A refusal names the character that the card's names cannot hold.
    control.open_results = {5, 5};
    view.boxes.clear();
    // Both brackets are unusable, but the message names only the first one met, the opening
    // bracket.
    EXPECT_FALSE(link.StartFlashProgramming("a(b).qm7", 1, 1000));
    ASSERT_EQ(view.boxes.size(), 1U);
    EXPECT_EQ(view.boxes[0].text,
              "Illegal filename.\r\nThe card's file names cannot hold the character \"(\" of \"a(b).qm7\", "
              "and the card does not take its short form \"A_B_~1.QM7\" either.");
}

TEST_F(CardWriting, EachRefusalHasItsMessage) {
    // Code 5 is left out because it alone leads to the short-name retry tested above. Code 2 has
    // no number in its text here because the scripted card lists no files.
    const std::map<int32_t, std::string> cases = {
        {1,
         "There is insufficient space for the file on the selected card.\r\n"
         "Delete a file and try again, or select a different MMC card."},
        {2,
         "The selected MMC card already has the maximum number of allowed files.\r\n"
         "Delete a file and try again, or select a different MMC card."},
        {3,
         "Unable to start transfering the file.\r\nThe card could not create the file \"plain.qcm\": a folder "
         "of that name, or a fault in the card's file system, is in the way (code 3)."},
        {4, "Invalid device selected."},
        {6, "Too many files open."},
        {7, "Writing to this card is not allowed."},
        {8,
         "A file by this name already exists on the MMC card.\r\n"
         "The map's file, \"plain.qcm\", was named after the map when the map was built.\r\n"
         "Rename your map and build it again, or erase the file on the MMC card first."},
        {9,
         "The card's folder has no room for another file.\r\n"
         "Delete a file on the MMC card and try again, or select a different MMC card."},
        {11, "Unable to start transfering the file.\r\nThe card's file manager refused it (code 11)."},
        {-1, "Unable to start transfering the file.\r\nThe control is shutting down (code -1)."},
        {-7, "Unable to start transfering the file.\r\nThe card's file manager refused it (code -7)."},
        {10000, "Unable to start transfering the file.\r\nThe card's file manager is not running (code 10000)."},
        {10001,
         "Unable to start transfering the file.\r\nThe card's file manager is still busy with earlier requests "
         "(code 10001)."},
        {10002,
         "Unable to start transfering the file.\r\nThe card's file manager did not answer in time (code 10002)."},
        {10004,
         "Unable to start transfering the file.\r\nThe unit that holds the card is no longer linked (code 10004)."},
        {10200,
         "Unable to start transfering the file.\r\nThe unit that holds the card is no longer linked (code 10200)."},
        {100226, "Unable to start transfering the file.\r\nThe control failed while opening the file (code 100226)."},
    };
    for (const auto& [result, text] : cases) {
        view.boxes.clear();
        // Only one refusal is scripted, so a second offer would open the file and return true. The
        // false result therefore also shows that these codes cause no retry.
        control.open_results = {result};
        EXPECT_FALSE(link.StartFlashProgramming("plain.qcm", 1, 10)) << result;
        ASSERT_EQ(view.boxes.size(), 1U) << result;
        EXPECT_EQ(view.boxes[0].text, text);
    }
    EXPECT_EQ(events.started, 0);
    EXPECT_FALSE(link.CardFileOpen());
}

// A card that holds as many files as it allows says how many that is: the
// files of the chosen card, not those of the unit's other cards.
TEST_F(CardWriting, AFullFileTableNamesItsNumber) {
    for (int16_t i = 0; i < 64; ++i) {
        // Files placed straight into the map, on host 2 and device 1. Their handles start at 100,
        // clear of those the open hands out from 40.
        control.files[100 + i] = {2, 1, "M" + std::to_string(i), 10, {}};
    }
    // Same host but device 2: were it counted, the message would say 65 files.
    control.files[300] = {2, 2, "OTHER", 10, {}};
    control.open_results = {2};
    EXPECT_FALSE(link.StartFlashProgramming("plain.qcm", 1, 10));
    ASSERT_EQ(view.boxes.size(), 1U);
    EXPECT_EQ(view.boxes[0].text,
              "The selected MMC card already has the maximum number of allowed files: it holds 64 files.\r\n"
              "Delete a file and try again, or select a different MMC card.");
}

TEST_F(CardWriting, TheChosenHostsCardIsWritten) {
    // The last argument names host 3 and overrides the linked unit, host 2. The packets must
    // follow it there, since the control refuses writes while another host is selected.
    ASSERT_TRUE(link.StartFlashProgramming("plain.qcm", 1, image.DataLength(), 3));
    RunPackets();
    ASSERT_EQ(control.files.size(), 1U);
    EXPECT_EQ(control.files.begin()->second.host, 3);
    EXPECT_TRUE(control.files.begin()->second.data == bytes);
}

}  // namespace
}  // namespace ktv::linktest

namespace ktv::linktest {
namespace {

TEST(CardFilesPanel, RowsShowTheNameIn15AndTheSizeInMegabytes) {
    struct Case {
        std::string name;
        int32_t size;
        std::string row;
    };
    // The name is cut or padded to 15 characters and followed by a space. A megabyte is 1048576
    // bytes, so 1572864 gives 1.50. The 3000 bytes are about 0.003 and would round to 0.00, yet
    // the row shows 0.01: only an empty file reads as 0.00.
    const std::vector<Case> cases = {
        {"Chart.qcm", 3000, "Chart.qcm       0.01 MB"},
        {"EMPTY", 0, "EMPTY           0.00 MB"},
        {"half", 1572864, "half            1.50 MB"},
        {"A twenty char name!", 10485760, "A twenty char n 10.00 MB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardFileRow(c.name, c.size), c.row) << c.name;
    }
}

// Files of a host by index: some on the registry, some on other devices.
class FilesControl : public FakeControl {
public:
    struct Entry {
        bool registry;
        LinkControl::FileStatus status;
    };
    std::vector<Entry> entries;
    // A value of 0 or more replaces the true count, which lets a test report more files than there
    // are entries.
    int16_t count_override = -1;
    int32_t FLGetNumFiles(int16_t* count) override {
        Log("FLGetNumFiles");
        *count = count_override >= 0 ? count_override : static_cast<int16_t>(entries.size());
        return 0;
    }
    // The search includes the given index, so a caller must pass the last hit plus one or it gets
    // the same file again. A negative index starts at 0, and -1 means no more files.
    int16_t FLGetNextNonRegistryFile(int16_t index) override {
        for (size_t i = static_cast<size_t>(std::max<int16_t>(index, 0)); i < entries.size(); ++i) {
            if (!entries[i].registry) {
                return static_cast<int16_t>(i);
            }
        }
        return -1;
    }
    int32_t FLGetFileStatus(int16_t index, FileStatus* status) override {
        if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
            return 1;
        }
        *status = entries[static_cast<size_t>(index)].status;
        return 0;
    }
    // What the unit answers when asked how many files it does not list; an
    // older unit answers that it does not know the request.
    int32_t unlisted_status = qp::kResultUnknownMessage;
    int32_t unlisted = 0;
    // Stays at -1 until the request is made, so a test can tell which device was asked about.
    int16_t unlisted_device = -1;
    // The count is filled in even when the status is a refusal, so the caller has to judge by the
    // status and not by the count.
    int32_t FLGetUnlistedFiles(int16_t device, int32_t* count) override {
        Log("FLGetUnlistedFiles");
        unlisted_device = device;
        *count = unlisted;
        return unlisted_status;
    }
};

TEST(CardFilesPanel, ListsOnlyTheChosenDevicesFilesOffTheRegistry) {
    FilesControl control;
    control.hosts[2] = FakeHost{};
    control.entries = {
        {true, {7, 100, 1, "REGISTRY"}},
        {false, {8, 3000, 1, "MAP.QCM"}},
        {false, {9, 10, 0, "OTHER.DEV"}},
        {true, {10, 5, 1, "REG2"}},
        {false, {11, 0, 1, "DATA.USR"}},
    };
    // A card is numbered host * 5 + device, so 2 * 5 + 1 = 11 means device 1 of host 2. The last
    // argument is the program's own host, which must be selected again afterwards.
    const auto rows = ListCardFiles(control, 2 * 5 + 1, 0);
    ASSERT_EQ(rows.size(), 2U);
    // Each row pairs the text with the file's handle, not its index. Two entries drop out as
    // registry files and OTHER.DEV because it is on device 0; the empty DATA.USR stays.
    EXPECT_EQ(rows[0], std::make_pair(std::string("MAP.QCM         0.01 MB"), 8));
    EXPECT_EQ(rows[1], std::make_pair(std::string("DATA.USR        0.00 MB"), 11));
    ASSERT_EQ(control.Count("FLGetNumFiles"), 1);
    for (const auto& call : control.calls) {
        if (call.name == "FLGetNumFiles") {
            EXPECT_EQ(call.host, 2) << "asked of the chosen host";
        }
    }
    EXPECT_EQ(control.current, 0) << "the program's own host after";
    // A count beyond what the host holds stops at the end.
    control.count_override = 30000;
    // The count claims 30000 files but five exist; the -1 from FLGetNextNonRegistryFile has to end
    // the walk.
    EXPECT_EQ(ListCardFiles(control, 2 * 5 + 1, 0).size(), 2U);
}

// The count of files the unit does not list comes from a peer: only a
// positive count that the unit answered adds the row, which selects no file.
TEST(CardFilesPanel, SaysHowManyFilesTheUnitDoesNotList) {
    struct Case {
        int32_t status;
        int32_t count;
        const char* row;  // null: no row
    };
    // The first two cases give a positive count with a failed status, the next two a good status
    // with nothing to report; none of them adds a row. The last two pin the singular and plural
    // wording.
    const Case cases[] = {
        {qp::kResultUnknownMessage, 5, nullptr},
        {1, 5, nullptr},
        {0, 0, nullptr},
        {0, -3, nullptr},
        {0, 1, "1 file on the card is not listed"},
        {0, 2500, "2500 files on the card are not listed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        FilesControl control;
        control.hosts[2] = FakeHost{};
        control.entries = {{false, {8, 3000, 1, "MAP.QCM"}}};
        control.unlisted_status = c.status;
        control.unlisted = c.count;
        const auto rows = ListCardFiles(control, 2 * 5 + 1, 0);
        ASSERT_EQ(rows.size(), c.row != nullptr ? 2U : 1U);
        if (c.row != nullptr) {
            // The -1 in place of a handle is the value that EraseCardFile answers with a request
            // to select a file.
            EXPECT_EQ(rows[1], std::make_pair(std::string(c.row), -1));
        }
        EXPECT_EQ(control.unlisted_device, 1);
        for (const auto& call : control.calls) {
            if (call.name == "FLGetUnlistedFiles") {
                EXPECT_EQ(call.host, 2) << "asked of the chosen host";
            }
        }
        EXPECT_EQ(control.current, 0);
    }
}

}  // namespace
}  // namespace ktv::linktest

namespace ktv::linktest {
namespace {

TEST_F(CardWriting, AMapGoesToTheCardOfTheChosenHost) {
    FlashDataObject sent;
    // Device 1 of host 3, while the unit is host 2.
    ASSERT_TRUE(DownloadCartridge(link, view, sent, dir.File("Long name map.qcm"), 3 * 5 + 1));
    ASSERT_EQ(control.files.size(), 1U);
    EXPECT_EQ(control.files.begin()->second.host, 3);
    EXPECT_EQ(control.files.begin()->second.device, 1);
    EXPECT_EQ(sent.DataLength(), 1000);
    EXPECT_EQ(control.current, 0);
}

TEST_F(CardWriting, SendingAndErasingSayWhatIsMissing) {
    FlashDataObject sent;
    EXPECT_FALSE(DownloadCartridge(link, view, sent, dir.File("none.qcm"), 2 * 5));
    // A card number of -1 means that none is selected. The file itself exists, so only the second
    // message can come of it.
    EXPECT_FALSE(DownloadCartridge(link, view, sent, dir.File("Long name map.qcm"), -1));
    ASSERT_EQ(view.boxes.size(), 2U);
    EXPECT_EQ(view.boxes[0].text, "Error loading file: " + dir.File("none.qcm"));
    EXPECT_EQ(view.boxes[0].style, 16);
    EXPECT_EQ(view.boxes[0].title, "File Error");
    EXPECT_EQ(view.boxes[1].text, "You must select a valid MMC card first.");
    EXPECT_EQ(sent.DataLength(), 1000) << "loaded before the card is looked at";
    EXPECT_TRUE(control.files.empty());

    ASSERT_TRUE(link.StartFlashProgramming("a.qcm", 1, 10, 3));
    // Ends the write with the same size that was announced, so the erases below deal with a
    // finished file rather than one under way.
    ASSERT_TRUE(link.FlashProgramDone(10));
    const int32_t handle = control.files.begin()->first;
    std::vector<std::string> asked;
    bool answer = false;
    // Records the question and returns the current value of answer, which is captured by reference
    // so that the test can turn No into Yes between calls.
    const auto confirm = [&](const std::string& q) {
        asked.push_back(q);
        return answer;
    };
    EraseCardFile(control, view, confirm, 3 * 5 + 1, -1, 0);
    EXPECT_EQ(view.boxes.back().text, "You must select a file to erase.");
    EraseCardFile(control, view, confirm, 3 * 5 + 1, handle, 0);
    EXPECT_EQ(control.files.size(), 1U) << "No keeps the file";
    answer = true;
    EraseCardFile(control, view, confirm, 3 * 5 + 1, handle, 0);
    EXPECT_TRUE(control.files.empty());
    // Two questions for three calls: the one without a file stopped before asking.
    EXPECT_EQ(asked, std::vector<std::string>(2, "Are you sure you want to erase the selected file, \"a.qcm\"?"));
    EXPECT_EQ(control.current, 0);
    // A file no longer there is not asked about; the program's own host is
    // selected again all the same.
    const size_t boxes = view.boxes.size();
    EraseCardFile(control, view, confirm, 3 * 5 + 1, handle, 0);
    ASSERT_EQ(view.boxes.size(), boxes + 1);
    EXPECT_EQ(view.boxes.back().text, "The selected file is no longer on the card.");
    // Still two, so the missing file was noticed before the question was put.
    EXPECT_EQ(asked.size(), 2U);
    EXPECT_EQ(control.current, 0);
    // A card that refuses the erase says so.
    ASSERT_TRUE(link.StartFlashProgramming("b.qcm", 1, 10, 3));
    ASSERT_TRUE(link.FlashProgramDone(10));
    // The refusal comes after the user has agreed, so the question is asked, the erase fails, and
    // the file must remain on the card.
    control.erase_refused = 3;
    EraseCardFile(control, view, confirm, 3 * 5 + 1, control.files.begin()->first, 0);
    EXPECT_EQ(asked.back(), "Are you sure you want to erase the selected file, \"b.qcm\"?");
    EXPECT_EQ(view.boxes.back().text, "Unable to erase the selected file.");
    EXPECT_EQ(control.files.size(), 1U);
    EXPECT_EQ(control.current, 0);
}

}  // namespace
}  // namespace ktv::linktest
