/*
 * Locates the first partition through the image's partition table and runs mtype or fsck.fat on
 * the volume there.
 */
#include "testsupport/card_image.h"

#include <cstdint>
#include <fstream>

namespace testsupport {

namespace {

uint64_t FirstPartitionOffset(const std::string& image) {
    std::ifstream in(image, std::ios::binary);
    unsigned char entry[16] = {};
    in.seekg(446);
    in.read(reinterpret_cast<char*>(entry), sizeof entry);
    // The start sector is stored low byte first: 32, 0, 0, 0 is sector 32, so byte 16384. The top
    // byte is widened before its shift because 0x80 or more would overflow an int.
    const uint64_t start = entry[8] | (entry[9] << 8) | (entry[10] << 16) | (static_cast<uint64_t>(entry[11]) << 24);
    return start * 512;
}

}  // namespace

std::string CardImageVolume(const std::string& image) {
    return image + "@@" + std::to_string(FirstPartitionOffset(image));
}

CommandResult CardImageFile(const std::string& image, const std::string& name) {
    return RunCommand({"mtype", "-i", CardImageVolume(image), "::" + name});
}

CommandResult FsckCardImage(const std::string& image, const std::string& scratch) {
    {
        // The inner block ends before the command runs, so that the copy is flushed and closed
        // when fsck.fat opens it.
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(FirstPartitionOffset(image)));
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    return RunCommand({"fsck.fat", "-n", scratch});
}

}  // namespace testsupport
