// The file manager methods through the control: this host's three device
// slots, a file written in packets onto the simulated card and checked with
// the real FAT tools, the single-file device, byte arrays in and out, the
// walk past registry files, the notices, and hosts that cannot answer.
#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/automation/method_template.h"
#include "control/automation/tests/control_test_support.h"
#include "platform/lpt/lpt_port.h"
#include "testsupport/process.h"
#include "testsupport/program_files.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace qp::testing {
namespace {

using platform::BString;
using platform::SafeArray;
using platform::Variant;

// Makes an array counted from 0 with as many elements as the text has bytes. The type can be
// chosen so that a test can also pass an array that is not of bytes.
Variant Bytes(const std::string& bytes, platform::VarType type = platform::VT_UI1) {
    std::unique_ptr<SafeArray> a = SafeArray::Create(type, 0, static_cast<int32_t>(bytes.size()));
    // With wider elements the buffer is larger than the text and a plain copy would mean nothing;
    // such an array is used only for its type, so its contents stay as created.
    if (a->ElementSize() == 1) {
        std::copy(bytes.begin(), bytes.end(), a->Data());
    }
    return Variant::Array(std::move(a));
}

std::string BytesOf(const Variant& v) {
    const SafeArray* a = v.GetArray();
    // A marker text instead of a failure here: the caller's comparison then fails and prints why.
    if (a == nullptr) {
        return "(no array)";
    }
    EXPECT_EQ(a->ElementType(), platform::VT_UI1);
    EXPECT_EQ(a->LowerBound(), 0);
    return std::string(reinterpret_cast<const char*>(a->Data()), static_cast<size_t>(a->Count()));
}

// Bytes that look random but are the same for the same n and seed, so what is read back can be
// compared exactly. The unsigned arithmetic wraps at 32 bits by definition.
std::string Pattern(size_t n, uint32_t seed) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The top byte is taken, because the low bits of such a generator repeat after very few
        // steps.
        out[i] = static_cast<char>(seed >> 24);
    }
    return out;
}

// The stream closes at the end of the function, so the bytes are in the file before a device is
// pointed at it. Binary mode and truncation make the size exactly that of the text.
void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class FLMethods : public ::testing::Test {
protected:
    void SetUp() override { control.AttachWhenServed(); }
    void TearDown() override {
        // The fixture's folder is deleted after TearDown, so the single-file device gives up its
        // file first.
        control->FLSetDeviceFilename(2, "");
        control->FLCloseLptPort();
        // What the devices lost is noticed now, not by a poll in the next test.
        EXPECT_TRUE(SettleMapDatabase());
    }

    // The file id of the first live file on a slot, once the file manager has
    // given it one; -1 when none came.
    int32_t FileOn(int16_t slot) {
        int32_t id = -1;
        (void)PumpUntil([&] {
            int16_t n = 0;
            (void)control->FLGetNumFiles(&n);
            // Each try asks for the count again and walks from the start, because files may come
            // or go between two tries.
            for (int16_t i = 0; i < n; ++i) {
                int32_t handle = -1, size = 0, date = 0;
                int16_t device = -1, attributes = 0, type = 0;
                BString name;
                // The device is compared only after a status of 0; a failed call resets it to -1,
                // and an index need not hold a live file.
                if (control->FLGetFileStatus(i, &handle, &size, &device, &name, &date, &attributes, &type) == 0 &&
                    device == slot) {
                    id = handle;
                    return true;
                }
            }
            return false;
        });
        return id;
    }

    ControlRef control;
    testsupport::TempDir dir;
};

TEST_F(FLMethods, ThisHostHasTheCardReaderTheRegistryAndTheSingleFileDevice) {
    int16_t devices = 0;
    ASSERT_EQ(control->FLGetNumDevices(&devices), 0);
    EXPECT_EQ(devices, 3);
    // The device types by slot: card reader, registry, single-file device.
    const int32_t types[] = {3, 5, 6};
    for (int16_t slot = 0; slot < 3; ++slot) {
        // The outs start at 9, a value the checks below do not accept, so a 0 or 1 in ready and
        // formatted has been written by the call.
        int32_t type = 0, size = 9, used = 9;
        int16_t ready = 9, formatted = 9, block = 9, files = 9;
        ASSERT_EQ(control->FLGetDeviceStatus(slot, &type, &ready, &formatted, &size, &used, &block, &files), 0);
        EXPECT_EQ(type, types[slot]);
        EXPECT_TRUE(ready == 0 || ready == 1);
        EXPECT_TRUE(formatted == 0 || formatted == 1);
        if (slot == 0) {
            // No card: the reader tells the truth on its first call too.
            EXPECT_EQ(ready, 0);
        }
    }
    // A slot that does not exist: the status, type -1 and every other out 0.
    int32_t type = 5, size = 5, used = 5;
    int16_t ready = 5, formatted = 5, block = 5, files = 5;
    // Slots run from 0 to 2, so 3 is the first that does not exist. The outs start at 5 to show
    // that they are reset and not merely left alone.
    EXPECT_EQ(control->FLGetDeviceStatus(3, &type, &ready, &formatted, &size, &used, &block, &files), 1);
    EXPECT_EQ(type, -1);
    EXPECT_EQ((std::vector<int32_t>{ready, formatted, size, used, block, files}), std::vector<int32_t>(6, 0));
    int32_t ext_type = 5, total = 5, ext_used = 5, man = 5, serial = 5;
    int16_t r = 5, f = 5, b = 5, m = 5, extended = 5, hw = 5, fw = 5, month = 5, year = 5;
    BString product = "old";
    EXPECT_EQ(control->FLGetExtendedDeviceStatus(7, &ext_type, &r, &f, &total, &ext_used, &b, &m, &extended, &man,
                                                 &product, &hw, &fw, &serial, &month, &year),
              1);
    EXPECT_EQ(ext_type, -1);
    EXPECT_EQ((std::vector<int32_t>{r, f, total, ext_used, b, m, extended}), std::vector<int32_t>(7, 0));
    // The tests of a device answer at once on this host.
    EXPECT_EQ(control->FLFlashDeviceReadWriteTest(0), 0);
    EXPECT_EQ(control->FLFlashDeviceLoopbackTest(0), 0);
}

TEST_F(FLMethods, ASecondFileStatusPastTheLastFileHasNoFileAndNoSlot) {
    int16_t n = 0;
    ASSERT_EQ(control->FLGetNumFiles(&n), 0);
    int32_t handle = 5, size = 5, date = 5;
    int16_t device = 5, attributes = 5, type = 5;
    BString name = "old";
    // The index lies three past the count, beyond the last file whatever the earlier count was.
    // Status, handle and device must tell that there is none, and the old name must be cleared.
    EXPECT_NE(control->FLGetFileStatus(static_cast<int16_t>(n + 3), &handle, &size, &device, &name, &date, &attributes,
                                       &type),
              0);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(device, -1);
    EXPECT_EQ(name, "");
    EXPECT_EQ((std::vector<int32_t>{size, date, attributes, type}), std::vector<int32_t>(4, 0));
    // A lookup by file id keeps the same rule for an id that no file has: a status other than 0
    // and the device -1.
    EXPECT_NE(control->FLGetFileStatusFromFileID(-77, &size, &device, &name, &date, &attributes, &type), 0);
    EXPECT_EQ(device, -1);
}

TEST_F(FLMethods, TheSingleFileDeviceTakesANameOnlyInItsOwnSlot) {
    const std::string path = dir.File("work.usr");
    WriteHostFile(path, "");
    // The other slots are tried first: the card reader's, the registry's, and -1 and 3, which lie
    // just outside the three.
    for (const int16_t other : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{3}}) {
        control->FLSetDeviceFilename(other, BString(path.c_str()));
    }
    int32_t type = 0, size = 0, used = 0;
    int16_t ready = 0, formatted = 0, block = 0, files = 0;
    control->FLSetDeviceFilename(2, BString(path.c_str()));
    ASSERT_EQ(control->FLGetDeviceStatus(2, &type, &ready, &formatted, &size, &used, &block, &files), 0);
    EXPECT_EQ(ready, 1);
    const int32_t id = FileOn(2);
    ASSERT_GE(id, 0);
    // The same name again keeps the open file and its id.
    control->FLSetDeviceFilename(2, BString(path.c_str()));
    int32_t file_size = 0, date = 0;
    int16_t device = 0, attributes = 0, file_type = 0;
    BString name;
    // The id was taken before the name was set a second time. That it still answers shows the file
    // was not closed and opened anew.
    EXPECT_EQ(control->FLGetFileStatusFromFileID(id, &file_size, &device, &name, &date, &attributes, &file_type), 0);
    EXPECT_EQ(device, 2);
}

// A host path is a path, whatever it holds: one with what the control's texts
// take as a change of character set ("|d|", "|1|") names the file of that
// path, for the single-file device and for the registry's list and its lines,
// and comes back as the same path.
TEST_F(FLMethods, AHostPathWithBarsNamesTheFileOfThatPath) {
    const std::string folder = dir.File("us|d|er |1|x");
    std::filesystem::create_directories(folder);
    const std::string single = folder + "/work |2|.usr";
    const std::string library = folder + "/lib|0|rary.qm7";
    const std::string list = folder + "/list|1|.txt";
    WriteHostFile(single, "single");
    WriteHostFile(library, "library");
    // The registry list holds one path per line, so the library's path, bars included, also passes
    // through the reading of a line.
    WriteHostFile(list, library + "\n");
    control->FLSetRegistryFilename(BString(list.c_str()));
    control->FLSetDeviceFilename(2, BString(single.c_str()));
    // The sizes are the lengths of the contents, 6 for "single" and 7 for "library", so a match
    // shows that the right file was opened and not just that the name came back.
    for (const auto& [slot, path, size] : {std::tuple{int16_t{2}, single, 6}, std::tuple{int16_t{1}, library, 7}}) {
        SCOPED_TRACE(path);
        const int32_t id = FileOn(slot);
        ASSERT_GE(id, 0);
        int32_t file_size = 0, date = 0;
        int16_t device = 0, attributes = 0, type = 0;
        BString name;
        ASSERT_EQ(control->FLGetFileStatusFromFileID(id, &file_size, &device, &name, &date, &attributes, &type), 0);
        EXPECT_EQ(name, path);
        EXPECT_EQ(file_size, size);
    }
    EXPECT_EQ(std::filesystem::directory_iterator(dir.Path())->path().filename().string(), "us|d|er |1|x")
        << "no file was made elsewhere";
    control->FLSetRegistryFilename("");
}

TEST_F(FLMethods, AReadIsCutToWhatItsCountCanTell) {
    const std::string path = dir.File("big.bin");
    const std::string bytes = Pattern(50000, 7);
    WriteHostFile(path, bytes);
    control->FLSetDeviceFilename(2, BString(path.c_str()));
    const int32_t id = FileOn(2);
    ASSERT_GE(id, 0);
    std::string back;
    // The count of bytes read is an int16_t and can tell at most 32767, so the larger asks cannot
    // be met in one call. If the first gives 32767, for example, 17233 are left for the second.
    const int32_t asks[] = {40000, 65535, 70000, 100};
    for (int32_t ask : asks) {
        Variant data;
        int16_t read = -1;
        ASSERT_EQ(control->FLReadFile(id, static_cast<int32_t>(back.size()), ask, &data, &read), 0) << ask;
        // An uncut read of 40000 would show as -25536 in the 16-bit count, so a positive value
        // that equals the array's length shows the cut.
        ASSERT_GT(read, 0);
        const std::string got = BytesOf(data);
        EXPECT_EQ(static_cast<size_t>(read), got.size());
        back += got;
        // Without this stop the next ask would begin at the end of the file, where a read gives an
        // error status.
        if (back.size() >= bytes.size()) {
            break;
        }
    }
    EXPECT_EQ(back, bytes);
    // Past the end: the file manager's status, no bytes, Data untouched.
    Variant kept = Variant::I4(5);
    int16_t read = 9;
    // Offset 50000 is the first byte past the end, as the last lies at 49999.
    EXPECT_NE(control->FLReadFile(id, 50000, 10, &kept, &read), 0);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(kept.I4Value(), 5);
}

TEST_F(FLMethods, APacketMustBeAByteArrayHoldingItsSize) {
    // The status that the control gives for a packet it turns away itself, told apart below from
    // an answer of the file manager.
    const int32_t refused = TrapStatusOf(167);
    const Variant three = Bytes("abc");
    // Three 16-bit elements hold six bytes, more than the size of 2 asked for, so the element type
    // is the only thing wrong with that case.
    const Variant words = Bytes("abc", platform::VT_I2);
    const struct {
        const char* what;
        int32_t size;
        Variant data;
    } cases[] = {
        {"shorter than its size", 4, three}, {"a negative size", -1, three},     {"no array", 1, Variant::I4(1)},
        {"16-bit elements", 2, words},       {"a text", 1, Variant::Str("abc")},
    };
    for (const auto& c : cases) {
        // No file 12345 is open, yet the refusal is the one for a bad packet: the packet is
        // checked before the file manager is asked.
        EXPECT_EQ(control->FLWriteFileData(12345, c.size, c.data), refused) << c.what;
    }
    // A good packet for a file that is not open reaches the file manager.
    const int32_t status = control->FLWriteFileData(12345, 3, three);
    EXPECT_NE(status, refused);
    EXPECT_NE(status, 0);
}

TEST_F(FLMethods, TheWalkPastRegistryFilesStopsAtTheFirstOtherFile) {
    const std::string a = dir.File("a.qm7"), b = dir.File("b.qm7"), single = dir.File("single.usr");
    WriteHostFile(a, "aaaa");
    WriteHostFile(b, "bbbb");
    WriteHostFile(single, "ssss");
    const std::string list = dir.File("list.txt");
    WriteHostFile(list, a + "\n" + b + "\n");
    control->FLSetRegistryFilename(BString(list.c_str()));
    control->FLSetDeviceFilename(2, BString(single.c_str()));
    // Both slots must have their files listed before the count is taken, or it could still be
    // short of three.
    ASSERT_GE(FileOn(2), 0);
    ASSERT_GE(FileOn(1), 0);
    int16_t n = 0;
    ASSERT_EQ(control->FLGetNumFiles(&n), 0);
    ASSERT_EQ(n, 3);
    // Where each index lies.
    std::vector<int16_t> slots;
    for (int16_t i = 0; i < n; ++i) {
        int32_t handle = 0, size = 0, date = 0;
        int16_t device = 0, attributes = 0, type = 0;
        BString name;
        ASSERT_EQ(control->FLGetFileStatus(i, &handle, &size, &device, &name, &date, &attributes, &type), 0);
        // The order in which the devices' files are listed is not taken for granted, so the slot
        // of each index is noted and the expected answers are worked out from it.
        slots.push_back(device);
    }
    // The walk includes the index it starts at. With slots 1, 1, 2 the answers are 2, 2, 2; with
    // 2, 1, 1 they are 0, -1, -1, since only registry files follow.
    for (int16_t i = 0; i < n; ++i) {
        int16_t expected = -1;
        for (int16_t j = i; j < n; ++j) {
            if (slots[static_cast<size_t>(j)] != 1) {
                expected = j;
                break;
            }
        }
        EXPECT_EQ(control->FLGetNextNonRegistryFile(i), expected) << i;
    }
    // Past the last file, or before the first, there is none.
    EXPECT_EQ(control->FLGetNextNonRegistryFile(n), -1);
    EXPECT_EQ(control->FLGetNextNonRegistryFile(500), -1);
    EXPECT_EQ(control->FLGetNextNonRegistryFile(-2), -1);
    control->FLSetRegistryFilename("");
}

TEST_F(FLMethods, SubscriptionsBringTheNoticesAsEvents) {
    const std::string path = dir.File("notice.usr");
    WriteHostFile(path, "x");
    control->FLSetDeviceFilename(2, BString(path.c_str()));
    ASSERT_GE(FileOn(2), 0);
    // Setting the file may have fired events already; from here on only those of the two
    // subscriptions matter.
    control.sink.events.clear();
    // The number given with a request comes back as the first argument of its event, which tells
    // 31 and 32 apart below.
    control->FLRequestNewDeviceReadyUpdate(31);
    control->FLRequestFlashFilesChangeUpdate(32);
    // The whole list of arguments must match, so {31, 2} means request 31 and slot 2, and an event
    // with more or fewer values does not count.
    const auto seen = [&](platform::DispId id, const std::vector<int32_t>& args) {
        for (const RecordedEvent& e : control.sink.events) {
            std::vector<int32_t> values;
            for (const Variant& v : e.args) {
                int32_t x = 0;
                (void)v.ToI4(x, nullptr);
                values.push_back(x);
            }
            if (e.id == id && values == args) {
                return true;
            }
        }
        return false;
    };
    // A new subscriber is told at once of every ready device and of files.
    EXPECT_TRUE(PumpUntil([&] { return seen(QuillaneEvent::FLNewDeviceReady::kId, {31, 2}); }));
    EXPECT_TRUE(PumpUntil([&] { return seen(QuillaneEvent::FLFlashFilesChanged::kId, {32}); }));
    // A subscription is cancelled by the number it was made with.
    control->FLCancelNewDeviceReadyUpdate(31);
    control->FLCancelFlashFilesChangeUpdate(32);
}

// The simulated card in the reader on port 1, its port lock in a folder of the
// test's own.
class FLCardMethods : public FLMethods {
protected:
    // The order matters: the environment is changed before the port is opened, and the reader must
    // be seen empty before the new card goes in, or a ready slot could mean an older card.
    void SetUp() override {
        QP_REQUIRE_PROGRAM("fsck.fat");
        QP_REQUIRE_PROGRAM("mtype");
        runtime_folder.emplace("XDG_RUNTIME_DIR", dir.Path());
        FLMethods::SetUp();
        // The reader holds no card from before: the card found below is this
        // test's, and no poll takes it away later as an exchanged one.
        ASSERT_TRUE(SettleMapDatabase());
        ASSERT_FALSE(Ready()) << "a card of an earlier test is still mounted";
        image = dir.File("card.img");
        { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
        // The file grows to 8 MiB of zero bytes, a blank card without a partition table. Tests
        // that need files on it format it first.
        std::filesystem::resize_file(image, 8 * 1024 * 1024);
        ASSERT_NE(platform::SimulatedPort(1)->InsertCard(1, image), nullptr);
        ASSERT_EQ(control->FLOpenLptPort(1), 0);
        // Opening the port does not yet find the card; the slot is asked until it says ready.
        ASSERT_TRUE(PumpUntil([&] { return Ready(); })) << "the card was not found";
    }
    void TearDown() override {
        // Some tests have closed the port and taken out the card themselves to read the image, so
        // both steps here may be repeats.
        control->FLCloseLptPort();
        platform::SimulatedPort(1)->RemoveCard(1);
        // The file manager's poll finds the card gone: the next test's card
        // is not taken for this one, still ready, and then seen exchanged
        // under its first writes.
        EXPECT_TRUE(PumpUntil([&] { return !Ready(); })) << "the card was still taken for ready";
        // The base comes last, after the slot has been seen empty.
        FLMethods::TearDown();
    }
    // Slot 0 is the card reader. A failed status call counts as not ready, so both waits can use
    // this.
    bool Ready() {
        int32_t type = 0, size = 0, used = 0;
        int16_t ready = 0, formatted = 0, block = 0, files = 0;
        return control->FLGetDeviceStatus(0, &type, &ready, &formatted, &size, &used, &block, &files) == 0 &&
               ready == 1;
    }
    // The card's FAT volume: the first partition of its table.
    std::string Volume() {
        std::ifstream in(image, std::ios::binary);
        unsigned char entry[16] = {};
        // The partition table of a master boot record begins at byte 446 and has entries of 16
        // bytes; this reads the first.
        in.seekg(446);
        in.read(reinterpret_cast<char*>(entry), sizeof entry);
        // Bytes 8 to 11 of the entry are the partition's first sector, low byte first. The last
        // one is widened before the shift, because 24 places could push it into the sign bit of an
        // int.
        const uint64_t start =
            entry[8] | (entry[9] << 8) | (entry[10] << 16) | (static_cast<uint64_t>(entry[11]) << 24);
        // mtools takes an image and a byte offset joined by "@@". A partition starting at sector
        // 32 gives "@@16384".
        return image + "@@" + std::to_string(start * 512);
    }
    // Copies everything from the partition's start into a file of its own, because fsck.fat is
    // given a volume that begins at byte 0. The port should be closed before this, so that the
    // image no longer changes.
    void ExpectFsckClean() {
        const std::string volume = dir.File("volume.img");
        const std::string described = Volume();
        // The offset is read back out of the text that Volume makes, after its "@@", so both uses
        // rest on the same reading of the table.
        const uint64_t offset = std::stoull(described.substr(described.find("@@") + 2));
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::ofstream out(volume, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        // Closed by hand, since the check runs while the stream is still in scope and buffered
        // bytes would be missing from the file.
        out.close();
        // With -n fsck.fat only looks and changes nothing; exit code 0 means that it found no
        // errors.
        const auto checked = testsupport::RunCommand({"fsck.fat", "-n", volume});
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    }

    // Optional, because the variable can only be set once the folder exists and SetUp runs. It
    // then holds until the fixture is destroyed, so TearDown still closes the port under the same
    // setting.
    std::optional<testsupport::ScopedEnv> runtime_folder;
    std::string image;
};

TEST_F(FLCardMethods, AFileWrittenInPacketsIsOnTheCardForTheFatTools) {
    ASSERT_EQ(control->FLFormatDevice(0, "QUILLANE"), 0);
    int32_t format = -1;
    ASSERT_EQ(control->FLGetDeviceFormat(0, &format), 0);
    EXPECT_EQ(format, 3);
    const std::string bytes = Pattern(5000, 11);
    int32_t handle = -1;
    ASSERT_EQ(control->FLOpenFileForWrite(0, static_cast<int32_t>(bytes.size()), "MAP.QCM", 0, 0, 0, &handle), 0);
    ASSERT_GE(handle, 0);
    // 5000 bytes make nine packets of 512 and a last one of 392, so a short final packet is
    // covered as well.
    for (size_t at = 0; at < bytes.size(); at += 512) {
        const std::string packet = bytes.substr(at, 512);
        ASSERT_EQ(control->FLWriteFileData(handle, static_cast<int32_t>(packet.size()), Bytes(packet)), 0) << at;
    }
    ASSERT_EQ(control->FLCloseFile(handle), 0);

    int32_t size = 0, date = 0;
    int16_t device = -1, attributes = 0, type = 0;
    BString name;
    // The handle from opening goes on as the file's id after the close, for status, reading,
    // renaming and erasing.
    ASSERT_EQ(control->FLGetFileStatusFromFileID(handle, &size, &device, &name, &date, &attributes, &type), 0);
    EXPECT_EQ(size, 5000);
    EXPECT_EQ(device, 0);
    Variant data;
    int16_t read = 0;
    // 5000 fits the 16-bit count, so one read brings the whole file.
    ASSERT_EQ(control->FLReadFile(handle, 0, 5000, &data, &read), 0);
    EXPECT_EQ(BytesOf(data), bytes);

    // A second file, renamed, and a third, erased.
    int32_t second = -1, third = -1;
    ASSERT_EQ(control->FLOpenFileForWrite(0, 3, "OLD.TXT", 0, 0, 0, &second), 0);
    ASSERT_EQ(control->FLWriteFileData(second, 3, Bytes("abc")), 0);
    control->FLFlushFile(second);
    ASSERT_EQ(control->FLCloseFile(second), 0);
    ASSERT_EQ(control->FLRenameFile(second, "NEW.TXT"), 0);
    ASSERT_EQ(control->FLOpenFileForWrite(0, 1, "GONE.TXT", 0, 0, 0, &third), 0);
    ASSERT_EQ(control->FLWriteFileData(third, 1, Bytes("x")), 0);
    ASSERT_EQ(control->FLCloseFile(third), 0);
    ASSERT_EQ(control->FLEraseFile(third), 0);
    // An erased file's id must stop answering at once, before the card's directory is looked at
    // below.
    EXPECT_NE(control->FLGetFileStatusFromFileID(third, &size, &device, &name, &date, &attributes, &type), 0);

    // The port is closed and the card taken out before the image is read, so that the outside
    // tools see what the control left on the card and nothing is still writing to it.
    control->FLCloseLptPort();
    platform::SimulatedPort(1)->RemoveCard(1);
    ExpectFsckClean();
    const auto typed = testsupport::RunCommand({"mtype", "-i", Volume(), "::MAP.QCM"});
    EXPECT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_TRUE(typed.out == bytes) << "mtype shows " << typed.out.size() << " bytes";
    const auto renamed = testsupport::RunCommand({"mtype", "-i", Volume(), "::NEW.TXT"});
    EXPECT_EQ(renamed.out, "abc") << renamed.err;
    const auto listed = testsupport::RunCommand({"mdir", "-b", "-i", Volume(), "::"});
    // The old name must be gone as well: a rename that only added a second entry would still have
    // passed the check above.
    EXPECT_EQ(listed.out.find("OLD.TXT"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("GONE.TXT"), std::string::npos) << listed.out;
}

TEST_F(FLCardMethods, TheCardTellsItsIdentityAndTakesEitherLayout) {
    int32_t type = 0, total = 0, used = 0, man = 0, serial = 0;
    int16_t ready = 0, formatted = 0, block = 0, files = 0, extended = 0, hw = 0, fw = 0, month = 0, year = 0;
    BString product;
    ASSERT_EQ(control->FLGetExtendedDeviceStatus(0, &type, &ready, &formatted, &total, &used, &block, &files, &extended,
                                                 &man, &product, &hw, &fw, &serial, &month, &year),
              0);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(ready, 1);
    // The other test asks a slot that does not exist and gets 0 here; a real card reports its
    // extended details with 1.
    EXPECT_EQ(extended, 1);
    EXPECT_GT(total, 0);
    int16_t length = 0;
    platform::Variant code;
    ASSERT_EQ(control->FLGetDeviceCode(0, &length, &code), 0);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(BytesOf(code).size(), 16u);
    BString name = "old";
    EXPECT_EQ(control->FLGetDeviceName(0, &name), 0);

    // The native layout answers as the FAT format does.
    ASSERT_EQ(control->FLFormatDeviceTarvane(0, "NATIVE"), 0);
    int32_t format = -1;
    ASSERT_EQ(control->FLGetDeviceFormat(0, &format), 0);
    // The two layouts are told apart by this number, 2 for the native one and 3 for FAT.
    // Formatting again replaces one by the other without taking the card out.
    EXPECT_EQ(format, 2);
    ASSERT_EQ(control->FLFormatDevice(0, "FATCARD"), 0);
    ASSERT_EQ(control->FLGetDeviceFormat(0, &format), 0);
    EXPECT_EQ(format, 3);
    EXPECT_EQ(control->FLRenameDevice(0, "RENAMED"), 0);
    EXPECT_EQ(control->FLValidateFileName(0, "GOOD.TXT"), 0);
}

TEST_F(FLCardMethods, UserDataSavedForDevice1GoesToTheCardAndLoadsBack) {
    ASSERT_EQ(control->FLFormatDevice(0, "QUILLANE"), 0);
    control->DSDeleteAllWaypoints();
    int16_t number = -1;
    ASSERT_EQ(control->DSCreateWaypoint(11, 22, 33, "ON CARD", 0, 1, 0, &number), 0);
    control.sink.events.clear();
    // The user data methods count devices in their own way: their device 1 is the card that the
    // file manager's methods call slot 0.
    control->DRSaveUserData(15, 1, 0);
    // Progress events may come before the end, so the wait looks at the latest event and not at
    // the first.
    ASSERT_TRUE(PumpUntil([&] {
        return !control.sink.events.empty() && control.sink.events.back().id == QuillaneEvent::DRSaveUserDataDone::kId;
    }));
    // The argument of the done event is the outcome, and 0 is success; the event by itself does
    // not mean that anything was saved.
    EXPECT_EQ(control.sink.events.back().args[0].I4Value(), 0);

    // The store is emptied, so the one waypoint counted at the end can only have come from the
    // card.
    control->DSDeleteAllWaypoints();
    control.sink.events.clear();
    control->DRLoadUserData(15, 1);
    ASSERT_TRUE(PumpUntil([&] {
        return !control.sink.events.empty() && control.sink.events.back().id == QuillaneEvent::DRLoadUserDataDone::kId;
    }));
    EXPECT_EQ(control.sink.events.back().args[0].I4Value(), 0);
    int16_t count = 0;
    ASSERT_EQ(control->DSGetNumWaypoints(&count), 0);
    EXPECT_EQ(count, 1);
    control->DSDeleteAllWaypoints();

    control->FLCloseLptPort();
    platform::SimulatedPort(1)->RemoveCard(1);
    ExpectFsckClean();
    // The saved data lies on the card as an ordinary FAT file, which mtype can read.
    const auto typed = testsupport::RunCommand({"mtype", "-i", Volume(), "::Data.usr"});
    EXPECT_EQ(typed.exit_code, 0) << typed.err;
    EXPECT_GT(typed.out.size(), 4u);
}

TEST_F(FLMethods, ModulesThatNoHostServesAnswer10000AndNoResult) {
    SelectUnservedHost(control);
    int16_t n = 7;
    // 10000 comes when nobody serves the module on the selected host. The out must still be reset,
    // which is why it starts at 7.
    EXPECT_EQ(control->FLGetNumFiles(&n), 10000);
    EXPECT_EQ(n, 0);
    int32_t type = 5, size = 5, used = 5;
    int16_t ready = 5, formatted = 5, block = 5, files = 5;
    EXPECT_EQ(control->FLGetDeviceStatus(0, &type, &ready, &formatted, &size, &used, &block, &files), 10000);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(control->FLEraseFile(1), 10000);
    int32_t handle = 5;
    EXPECT_EQ(control->FLOpenFileForWrite(0, 10, "X", 0, 0, 0, &handle), 10000);
    EXPECT_EQ(handle, -1);
    // A unit's files are not walked.
    EXPECT_EQ(control->FLGetNextNonRegistryFile(3), 3);
    int16_t libraries = 5;
    EXPECT_EQ(control->DBGetNumQM7Libraries(&libraries), 10000);
    EXPECT_EQ(libraries, 0);
    int32_t maps = 1234;
    EXPECT_EQ(control->DBGetNumMapsInLibrary(0, &maps), 10000);
    // An exception to the resetting of outs: this method leaves the caller's value alone when it
    // fails, and the next test holds it to the same.
    EXPECT_EQ(maps, 1234);
    // TearDown uses the file manager's methods, so this host has to be selected again before the
    // test ends.
    ASSERT_EQ(control->SelectHost(0), 0);
}

TEST_F(FLMethods, AHostThatNeverAnswersGives10002AndResetOuts) {
    testhost::TestHostProcess quiet;
    ASSERT_TRUE(quiet.Start(QP_SILENT_HOST));
    SelectLinkedHost(control, quiet);
    // An ASSERT that fails in the helper leaves only the helper, so the test checks for it and
    // stops by itself.
    if (HasFatalFailure()) {
        return;
    }
    // Until its modules have registered there is nobody to ask.
    int16_t n = 7;
    // Asked again for as long as the answer is still that nobody serves the module. The out is set
    // back to 7 on each try, so the 0 checked below comes from the call that gave 10002.
    EXPECT_EQ(StatusOnceServed([&] {
                  n = 7;
                  return control->FLGetNumFiles(&n);
              }),
              10002);
    EXPECT_EQ(n, 0);
    BString name = "old";
    EXPECT_EQ(control->FLGetDeviceName(0, &name), 10002);
    EXPECT_EQ(name, "");
    int32_t type = 5, size = 5, used = 5;
    int16_t ready = 5, formatted = 5, block = 5, files = 5;
    EXPECT_EQ(control->FLGetDeviceStatus(0, &type, &ready, &formatted, &size, &used, &block, &files), 10002);
    EXPECT_EQ(type, -1);
    EXPECT_EQ((std::vector<int32_t>{ready, formatted, size, used, block, files}), std::vector<int32_t>(6, 0));
    int32_t handle = 5;
    EXPECT_EQ(control->FLOpenFileForWrite(0, 10, "X", 0, 0, 0, &handle), 10002);
    EXPECT_EQ(handle, -1);

    int16_t libraries = 5;
    // The map database is a module of its own and may register later than the file manager, so its
    // first call waits in the same way.
    EXPECT_EQ(StatusOnceServed([&] { return control->DBGetNumQM7Libraries(&libraries); }), 10002);
    EXPECT_EQ(libraries, 0);
    int32_t feature_type = 5;
    EXPECT_EQ(control->DBGetMapFeatureType(0, &feature_type), 10002);
    EXPECT_EQ(feature_type, 0);
    int32_t maps = 1234;
    EXPECT_EQ(control->DBGetNumMapsInLibrary(0, &maps), 10002);
    EXPECT_EQ(maps, 1234);
    int16_t map_type = 5, source = 5, overlay = 5, resolution = 5;
    int32_t a = 5, b = 5, c = 5, d = 5;
    EXPECT_EQ(control->DBGetMapInformation(0, 0, &map_type, &source, &overlay, &a, &b, &c, &d, &resolution), 10002);
    // All eight outs are compared in one go; each started at 5, so one that was left alone would
    // show.
    EXPECT_EQ((std::vector<int32_t>{map_type, source, overlay, a, b, c, d, resolution}), std::vector<int32_t>(8, 0));

    // The link is taken down while the other process is still there, before TearDown calls the
    // control again.
    LeaveLinkedHost(control, quiet);
}

}  // namespace
}  // namespace qp::testing
