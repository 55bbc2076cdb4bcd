// Image fixture of the FAT engine's tests.
#include "control/storage/fat/tests/fat_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qp::fat_testing {

namespace {

// Builds FAT images on the host, lets the engine work on them, and reads them back with outside
// tools. MakeImage comes first and sets image_ and volume_offset_, by which the later steps find
// the volume, alone in its file or behind a partition table. Engine calls need Mount before them;
// tool calls and raw reads that should see the engine's writes need Unmount before them. Both
// listing methods return sorted paths in one format, so their results can be compared.
constexpr uint32_t PartitionStart = 2048;

// Cuts the result to what was really read, so a range past the end of the file gives fewer bytes
// than asked, and a file that can't be opened gives an empty string.
std::string ReadHostFile(const std::string& path, uint64_t offset, size_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Steps a 32-bit linear congruential generator and takes bits 16 to 23, because its low bits
// repeat quickly: bit 0 just alternates. The same length and seed give the same bytes again, so a
// test needn't keep a copy.
std::string PatternBytes(size_t length, uint32_t seed) {
    std::string bytes(length, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

void FatImageTest::TearDown() {
    Unmount();
}

void FatImageTest::MakeImage(const ImageLayout& layout) {
    QP_REQUIRE_PROGRAM("mkfs.fat");
    image_ = dir_.File("card.img");
    std::vector<std::string> mkfs = {"mkfs.fat", "-F", std::to_string(layout.fat_bits), "-i", "12345678"};
    if (layout.sectors_per_cluster != 0) {
        mkfs.insert(mkfs.end(), {"-s", std::to_string(layout.sectors_per_cluster)});
    }
    if (layout.root_entries != 0) {
        mkfs.insert(mkfs.end(), {"-r", std::to_string(layout.root_entries)});
    }
    if (layout.partitioned) {
        QP_REQUIRE_PROGRAM("sfdisk");
        const uint64_t bytes = (static_cast<uint64_t>(PartitionStart) * 512) + layout.kib * 1024ull;
        { std::ofstream create(image_, std::ios::binary); }
        // resize_file needs an existing file, hence the empty one made just before. With 2048 KiB
        // the image becomes 1048576 + 2097152 = 3145728 bytes.
        std::filesystem::resize_file(image_, bytes);
        const std::string type = layout.fat_bits == 32 ? "c" : layout.fat_bits == 16 ? "6" : "1";
        const auto table = testsupport::RunCommand({"sfdisk", "-q", image_},
                                                   "start=" + std::to_string(PartitionStart) + ", type=" + type + "\n");
        ASSERT_EQ(table.exit_code, 0) << table.err;
        // mkfs.fat takes the offset in sectors, while volume_offset_ and mtools count bytes. There
        // is no -C here, as the file exists and already holds the partition table.
        mkfs.insert(mkfs.end(), {"--offset", std::to_string(PartitionStart), image_, std::to_string(layout.kib)});
        volume_offset_ = static_cast<uint64_t>(PartitionStart) * 512;
    } else {
        mkfs.insert(mkfs.end(), {"-C", image_, std::to_string(layout.kib)});
        volume_offset_ = 0;
    }
    const auto made = testsupport::RunCommand(mkfs);
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

void FatImageTest::Mount() {
    card_ = std::make_unique<FileCard>(image_);
    ASSERT_TRUE(card_->IsOpen());
    // OneCardSlots gets a plain pointer, so the card has to outlive it; Unmount resets the two in
    // reverse order.
    slots_ = std::make_unique<OneCardSlots>(card_.get());
    FatResetDrive(0);
    ASSERT_EQ(FatMount(0), 1) << FatLastError();
}

void FatImageTest::Unmount() {
    if (slots_ == nullptr) {
        return;
    }
    FatReleaseDrive(0);
    EXPECT_EQ(slots_->held, 0);
    slots_.reset();
    card_.reset();
}

testsupport::CommandResult FatImageTest::Mtools(const std::string& program, std::vector<std::string> args) {
    std::string volume = image_;
    // Behind a partition table, mtools finds the volume by a byte offset after the file name, as
    // in card.img@@1048576.
    if (volume_offset_ != 0) {
        volume += "@@" + std::to_string(volume_offset_);
    }
    std::vector<std::string> argv = {program, "-i", volume};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunCommand(argv);
}

std::vector<std::string> FatImageTest::MtoolsListing() {
    const auto listed = Mtools("mdir", {"-/", "-b", "::"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> paths;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("::/", 0) == 0) {
            paths.push_back(line.substr(3));
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string FatImageTest::MtoolsRead(const std::string& path) {
    const auto typed = Mtools("mtype", {"::" + path});
    EXPECT_EQ(typed.exit_code, 0) << typed.err;
    return typed.out;
}

void FatImageTest::MtoolsWrite(const std::string& path, const std::string& bytes) {
    const std::string host = dir_.File("upload.bin");
    WriteHostFile(host, bytes);
    const auto copied = Mtools("mcopy", {"-o", host, "::" + path});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
}

void FatImageTest::ExpectFsckClean() {
    QP_REQUIRE_PROGRAM("fsck.fat");
    std::string volume = image_;
    if (volume_offset_ != 0) {
        // fsck.fat checks a volume on its own.
        volume = dir_.File("volume.img");
        const auto size = std::filesystem::file_size(image_) - volume_offset_;
        WriteHostFile(volume, ReadHostFile(image_, volume_offset_, size));
    }
    const auto checked = testsupport::RunCommand({"fsck.fat", "-n", volume});
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

std::string FatImageTest::EngineRead(const std::string& path) {
    const int handle = FatOpen(path.c_str(), 0, 0);
    EXPECT_GE(handle, 0) << path << " error " << FatLastError();
    if (handle < 0) {
        return {};
    }
    std::string bytes;
    char buffer[3000];
    for (;;) {
        // 3000 is no multiple of 512, so reads start and end inside sectors. Zero is the end of
        // the file and a negative count a failure; either way the handle is closed below.
        const int got = FatRead(handle, buffer, sizeof buffer);
        EXPECT_GE(got, 0) << FatLastError();
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    EXPECT_EQ(FatClose(handle), 0);
    return bytes;
}

void FatImageTest::EngineWrite(const std::string& path, const std::string& bytes, size_t piece) {
    const int handle = FatOpen(path.c_str(), FatOpenCreate | FatOpenReadWrite | FatOpenTruncate, 256);
    ASSERT_GE(handle, 0) << path << " error " << FatLastError();
    // For data that isn't empty, piece must lie between 1 and 65535: zero would never advance, and
    // a larger count wouldn't fit the uint16_t. 9000 bytes in pieces of 4096 go out as 4096, 4096
    // and 808.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t count = std::min(piece, bytes.size() - at);
        ASSERT_EQ(FatWrite(handle, bytes.data() + at, static_cast<uint16_t>(count)), static_cast<int>(count))
            << FatLastError();
    }
    ASSERT_EQ(FatClose(handle), 0);
}

std::vector<std::string> FatImageTest::EngineListing(const std::string& directory) {
    std::vector<std::string> paths;
    FatFindData find{};
    bool found = FatFindFirst(find, (directory + "*.*").c_str());
    std::vector<std::string> subdirectories;
    for (; found; found = FatFindNext(find)) {
        std::string name = find.long_name;
        if (name.empty()) {
            // The short fields are blank-padded, so each is cut at its first blank: README and TXT
            // join to README.TXT, and an empty extension adds no dot.
            name = std::string(find.name, strcspn(find.name, " "));
            const std::string extension(find.extension, strcspn(find.extension, " "));
            if (!extension.empty()) {
                name += "." + extension;
            }
        }
        // Following the dot entries would recurse without end, and a label is no file.
        if (name == "." || name == ".." || (find.attributes & FatAttrLabel)) {
            continue;
        }
        if (find.attributes & FatAttrDirectory) {
            paths.push_back(Slashed(directory.substr(3) + name) + "/");
            subdirectories.push_back(directory + name + "\\");
        } else {
            paths.push_back(Slashed(directory.substr(3) + name));
        }
    }
    // Closed before the recursion, so this method holds one search open at a time, however deep
    // the tree is.
    FatFindClose(find);
    for (const std::string& sub : subdirectories) {
        const auto inner = EngineListing(sub);
        paths.insert(paths.end(), inner.begin(), inner.end());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string FatImageTest::VolumeBytes(uint64_t offset, size_t length) {
    return ReadHostFile(image_, volume_offset_ + offset, length);
}

}  // namespace qp::fat_testing
