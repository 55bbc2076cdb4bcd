// Test cards over a host file and over memory.
#include "control/storage/fat/tests/test_cards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qp::fat_testing {

// Serves sector reads and writes from a host file or from a sparse in-memory map, and hands one
// card out through slot 0 while counting what is held. Both cards read into a buffer of their own,
// so a returned pointer is good only until that card's next read. A failed transfer answers null
// or false.
FileCard::FileCard(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0) {
        // The clamp keeps the cast from wrapping: a file of exactly 4 GiB would otherwise get
        // capacity 0.
        capacity_ = static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFE00));
    }
}

FileCard::~FileCard() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

const uint8_t* FileCard::ReadSector(uint32_t address) {
    ++reads;
    if (fd_ < 0 || address > capacity_ - FatSectorSize ||
        pread(fd_, buffer_, FatSectorSize, address) != static_cast<ssize_t>(FatSectorSize)) {
        return nullptr;
    }
    return buffer_;
}

bool FileCard::WriteSector(uint32_t address, const uint8_t* data) {
    ++writes;
    return fd_ >= 0 && address <= capacity_ - FatSectorSize &&
           pwrite(fd_, data, FatSectorSize, address) == static_cast<ssize_t>(FatSectorSize);
}

bool MemoryCard::Reachable(uint32_t address) {
    if (address % FatSectorSize != 0 || address / FatSectorSize >= sectors_) {
        ++outside;
        return false;
    }
    // With fail_after 2 the third transfer fails, as does each later one; addresses refused above
    // use up none of that budget.
    return ++transfers <= fail_after;
}

const uint8_t* MemoryCard::ReadSector(uint32_t address) {
    if (!Reachable(address)) {
        return nullptr;
    }
    // find, unlike operator[], adds no entry, so reading an unwritten sector leaves HasSector
    // false.
    const auto it = data_.find(address / FatSectorSize);
    if (it == data_.end()) {
        std::memset(buffer_, 0, sizeof buffer_);
    } else {
        std::memcpy(buffer_, it->second.data(), sizeof buffer_);
    }
    return buffer_;
}

bool MemoryCard::WriteSector(uint32_t address, const uint8_t* data) {
    if (!Reachable(address)) {
        return false;
    }
    std::memcpy(Sector(address / FatSectorSize), data, FatSectorSize);
    return true;
}

uint8_t* MemoryCard::Sector(uint32_t sector) {
    auto [it, added] = data_.try_emplace(sector);
    if (added) {
        it->second.fill(0);
    }
    return it->second.data();
}

FatCard* OneCardSlots::HoldDevice(uint16_t drive) {
    if (drive != 0 || card_ == nullptr) {
        return nullptr;
    }
    ++holds;
    most_held = std::max(most_held, ++held);
    return card_;
}

void OneCardSlots::ReleaseDevice(FatCard* card) {
    if (card == card_) {
        --held;
    }
}

}  // namespace qp::fat_testing
