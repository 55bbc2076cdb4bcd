// The record log over its host file: the open scan, appends, erases and the
// compaction step, with the space counts kept so that the free bytes are always
// the erased run between the write position and the oldest data.
#include "control/datastore/user_data_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "control/runtime/streams/checksum.h"
#include "control/runtime/sync/kernel_lock.h"

namespace qp {
namespace {

constexpr uint8_t kErasedByte = 0xFF;
// Set-aside logs beyond this many are left to the user to clear away.
constexpr int32_t kSetAsideNamesMax = 100;
// The usage figure reaches 1 a little before the log is completely full.
constexpr float kUsagePerByte = 4.3752761e-06f;

bool TestBit(const uint64_t* bits, int32_t at) {
    return (bits[at / 64] >> (at % 64) & 1) != 0;
}

void SetBit(uint64_t* bits, int32_t at) {
    bits[at / 64] |= uint64_t{1} << (at % 64);
}

// Clears the bits from `from` up to `to` (excluded): the words in between
// whole, the two at the ends by a mask.
void ClearBits(uint64_t* bits, int32_t from, int32_t to) {
    if (from >= to) {
        return;
    }
    const int32_t first = from / 64;
    const int32_t last = (to - 1) / 64;
    const uint64_t head = ~uint64_t{0} << (from % 64);
    const uint64_t tail = ~uint64_t{0} >> (63 - (to - 1) % 64);
    if (first == last) {
        bits[first] &= ~(head & tail);
        return;
    }
    bits[first] &= ~head;
    std::memset(bits + first + 1, 0, static_cast<size_t>(last - first - 1) * sizeof *bits);
    bits[last] &= ~tail;
}

int32_t PageStart(int32_t offset) {
    return offset - offset % kUserDataStorePageSize;
}

int32_t NextPage(int32_t offset) {
    return (PageStart(offset) + kUserDataStorePageSize) % kUserDataStoreSize;
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A cheap look at a candidate record inside a scanned page; the file decides
// for those that pass.
bool MayStartRecord(const uint8_t* page, int32_t index, int32_t offset) {
    if (page[index] != kRecordMarker) {
        return false;
    }
    if (index + kRecordHeaderSize > kUserDataStorePageSize) {
        return true;
    }
    const int32_t length = Le16(page + index + 2);
    return page[index + 1] < kRecordTypeCount && length <= kRecordMaxDataLength &&
           offset + length + kRecordHeaderSize + kRecordCheckSize <= kUserDataStoreSize;
}

// How many of the count bytes from bytes on equal the first. Erased pages and
// zeroed stretches are most of a log: their runs are compared in blocks.
int32_t RunLength(const uint8_t* bytes, int32_t count) {
    constexpr int32_t kBlock = 64;
    int32_t end = 1;
    if (end < count && bytes[end] == bytes[0]) {
        uint8_t block[kBlock];
        std::memset(block, bytes[0], sizeof block);
        while (end + kBlock <= count && std::memcmp(bytes + end, block, kBlock) == 0) {
            end += kBlock;
        }
        while (end < count && bytes[end] == bytes[0]) {
            ++end;
        }
    }
    return end;
}

// Moves count bytes between the file at offset and the buffer with a positioned
// read or write, under the kernel lock; false when they do not all move or lie
// outside the log.
template <typename Byte, typename Call>
bool Transfer(int32_t file, int32_t offset, Byte* bytes, int32_t count, Call call) {
    if (file < 0 || offset < 0 || count < 0 || offset > kUserDataStoreSize - count) {
        return false;
    }
    KernelLockGuard kernel;
    while (count > 0) {
        const ssize_t moved = call(file, bytes, static_cast<size_t>(count), offset);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            return false;
        }
        bytes += moved;
        offset += static_cast<int32_t>(moved);
        count -= static_cast<int32_t>(moved);
    }
    return true;
}

}  // namespace

UserDataStore::UserDataStore() = default;

UserDataStore::~UserDataStore() {
    Close();
}

void UserDataStore::Close() {
    ForgetCheckedStarts();
    if (file_ >= 0) {
        KernelLockGuard kernel;
        ::close(file_);
    }
    file_ = -1;
    compaction_position_ = 0;
    log_write_position_ = 0;
    reclaimable_bytes_ = 0;
    log_empty_ = false;
}

int64_t UserDataStore::ReadableBytes() const {
    return std::max(0, capacity_ - std::max(read_position_, 0));
}

uint16_t UserDataStore::Checksum(const uint8_t* bytes, int32_t count) {
    return static_cast<uint16_t>(~ByteSum32Alt(bytes, count));
}

int32_t UserDataStore::FreeBytes() const {
    const int32_t span = (compaction_position_ - log_write_position_ + kUserDataStoreSize) % kUserDataStoreSize;
    if (span == 0) {
        return log_empty_ ? kUserDataStoreSize : 0;
    }
    return span;
}

int32_t UserDataStore::Open(const std::string& path, const ReplayCallback& replay) {
    RecursiveLockGuard guard(lock_);
    Close();
    bool missing = false;
    const int32_t opened = OpenExisting(path, replay, missing);
    if (opened == kOpenOk) {
        return kOpenOk;
    }
    if (missing) {
        return Create(path);
    }
    // A replay that failed midway has entered records of this log: only a log
    // that replayed nothing is replaced.
    if (opened == kOpenReadFailed && replayed_any_) {
        return opened;
    }
    // The user's data may still be in the old bytes: they are kept beside the
    // new log, never overwritten.
    if (!SetAside(path)) {
        return opened;
    }
    const int32_t created = Create(path);
    return created == kOpenOk ? kOpenReplaced : created;
}

std::string UserDataStore::LogSetAsideName(const std::string& path, int32_t n) {
    return path + ".bad" + (n > 0 ? std::to_string(n) : std::string());
}

std::string UserDataStore::LogCreationName(const std::string& path) {
    return path + ".new";
}

int32_t UserDataStore::OpenExisting(const std::string& path, const ReplayCallback& replay, bool& missing) {
    replayed_any_ = false;
    {
        KernelLockGuard kernel;
        file_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        missing = file_ < 0 && errno == ENOENT;
    }
    if (file_ < 0) {
        return kOpenNoAccess;
    }
    struct stat status {};
    if (::fstat(file_, &status) != 0 || status.st_size < kUserDataStoreSize) {
        Close();
        return kOpenShortFile;
    }
    const int32_t surveyed = Survey();
    if (surveyed != kOpenOk) {
        ForgetCheckedStarts();
        Close();
        return surveyed;
    }
    const ReplayCallback counted = [this, &replay](int32_t offset, int32_t type) {
        replayed_any_ = true;
        if (replay) {
            replay(offset, type);
        }
    };
    // A log in which the survey found no valid record has nothing to replay;
    // its pages need not be read again.
    const bool replayed = !surveyed_records_ || Replay(counted);
    ForgetCheckedStarts();
    if (!replayed) {
        Close();
        return kOpenReadFailed;
    }
    return kOpenOk;
}

int32_t UserDataStore::Create(const std::string& path) {
    const std::string creating = LogCreationName(path);
    {
        KernelLockGuard kernel;
        // What a stop during an earlier creation left is started over.
        file_ = ::open(creating.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    }
    if (file_ < 0) {
        return kOpenNoAccess;
    }
    bool filled = true;
    for (int32_t page = 0; filled && page < kUserDataStoreSize; page += kUserDataStorePageSize) {
        filled = ErasePage(page);
    }
    bool named = false;
    if (filled) {
        KernelLockGuard kernel;
        named = ::fsync(file_) == 0 && ::rename(creating.c_str(), path.c_str()) == 0;
    }
    if (!named) {
        Close();
        KernelLockGuard kernel;
        ::unlink(creating.c_str());
        return kOpenWriteFailed;
    }
    log_empty_ = true;
    return kOpenOk;
}

bool UserDataStore::SetAside(const std::string& path) {
    KernelLockGuard kernel;
    for (int32_t n = 0; n < kSetAsideNamesMax; ++n) {
        const std::string aside = LogSetAsideName(path, n);
        struct stat status {};
        if (::lstat(aside.c_str(), &status) != 0 && errno == ENOENT) {
            return ::rename(path.c_str(), aside.c_str()) == 0;
        }
    }
    return false;
}

// Visits the file from begin to end the way the open scan reads it: a valid
// record is taken whole and the walk goes on after its last byte (in the next
// page when it crosses the page end); the other bytes go to on_other_bytes
// (offset, bytes, count) in stretches within a page, a marker that starts no
// valid record alone and the bytes up to the next marker together, since only
// a marker can start a record. A callback that writes to the file makes the
// walk read the page again, so that records erased on the way are never
// visited.
template <typename OnRecord, typename OnOtherBytes>
bool UserDataStore::Walk(int32_t begin, int32_t end, OnRecord on_record, OnOtherBytes on_other_bytes) {
    struct ForgetPage {
        UserDataStore& store;
        ~ForgetPage() { store.ForgetBufferedPage(); }
    } forget{*this};
    int32_t offset = begin;
    while (offset < end) {
        const int32_t page = PageStart(offset);
        if (page != buffered_page_) {
            // A page in which the survey saw no marker, and which only erases
            // have changed since, starts no record: there is nothing in it for
            // any walk but the survey.
            if (!surveying_ && use_checked_starts_ && (marked_pages_ >> (page / kUserDataStorePageSize) & 1) == 0) {
                offset = std::min(end, page + kUserDataStorePageSize);
                continue;
            }
            ForgetBufferedPage();
            if (!ReadAt(page, page_buffer_, kUserDataStorePageSize)) {
                return false;
            }
            buffered_page_ = page;
            if (surveying_ && std::memchr(page_buffer_, kRecordMarker, kUserDataStorePageSize) != nullptr) {
                marked_pages_ |= uint64_t{1} << (page / kUserDataStorePageSize);
            }
        }
        const int32_t index = offset - page;
        int32_t type = 0;
        int32_t length = 0;
        if (MayStartRecord(page_buffer_, index, offset) && ValidateCandidate(offset, type, length)) {
            on_record(offset, type, length);
            offset += length + kRecordHeaderSize + kRecordCheckSize;
        } else {
            const uint8_t* here = page_buffer_ + index;
            const int32_t left = std::min(kUserDataStorePageSize - index, end - offset);
            int32_t count = 1;
            if (*here != kRecordMarker) {
                const void* marker = std::memchr(here, kRecordMarker, static_cast<size_t>(left));
                count = marker != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(marker) - here) : left;
            }
            on_other_bytes(offset, here, count);
            offset += count;
        }
    }
    return true;
}

// A candidate that the survey found damaged is not checked again while its
// bytes stay; the survey notes those it finds.
bool UserDataStore::ValidateCandidate(int32_t offset, int32_t& type, int32_t& length) {
    if (use_checked_starts_ && TestBit(checked_invalid_, offset)) {
        return false;
    }
    if (ValidateRecord(offset, type, length) == kRecordValid) {
        return true;
    }
    if (surveying_) {
        SetBit(checked_invalid_, offset);
    }
    return false;
}

// Finds the longest run of erased bytes, counting the file as a ring, and makes
// it the free space: the write position at its start and the compaction
// position at the byte after it. Every other byte that is not part of a valid
// record (erased records, damaged bytes, shorter erased runs) is reclaimable,
// so that free, live and reclaimable bytes always make up the whole file.
int32_t UserDataStore::Survey() {
    int32_t run_start = 0;
    int32_t run_length = 0;
    int32_t longest = 0;
    int32_t first_non_erased = -1;
    int32_t leading_run = 0;
    int32_t erased_bytes = 0;
    int32_t other_bytes = 0;
    const auto end_run = [&](int32_t offset) {
        if (first_non_erased < 0) {
            first_non_erased = offset;
            leading_run = run_length;
        }
        if (run_length > longest) {
            longest = run_length;
            log_write_position_ = run_start;
            compaction_position_ = offset;
        }
        run_length = 0;
    };
    // The records the survey finds do not overlap: replay and the erases of
    // superseded records need not check them again while their bytes stay.
    std::memset(checked_starts_, 0, sizeof checked_starts_);
    std::memset(checked_invalid_, 0, sizeof checked_invalid_);
    marked_pages_ = 0;
    surveying_ = true;
    surveyed_records_ = false;
    const bool read = Walk(
        0, kUserDataStoreSize,
        [&](int32_t offset, int32_t, int32_t) {
            surveyed_records_ = true;
            SetBit(checked_starts_, offset);
            end_run(offset);
        },
        [&](int32_t offset, const uint8_t* bytes, int32_t count) {
            for (int32_t i = 0; i < count;) {
                if (bytes[i] == kErasedByte) {
                    const int32_t run = RunLength(bytes + i, count - i);
                    if (run_length == 0) {
                        run_start = offset + i;
                    }
                    run_length += run;
                    erased_bytes += run;
                    i += run;
                } else {
                    const void* erased = std::memchr(bytes + i, kErasedByte, static_cast<size_t>(count - i));
                    const int32_t others =
                        erased != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(erased) - (bytes + i))
                                          : count - i;
                    end_run(offset + i);
                    other_bytes += others;
                    i += others;
                }
            }
        });
    surveying_ = false;
    if (!read) {
        return kOpenReadFailed;
    }
    use_checked_starts_ = true;
    if (first_non_erased < 0) {
        log_write_position_ = 0;
        compaction_position_ = 0;
        log_empty_ = true;
        return kOpenOk;
    }
    // The run that reaches the end of the file goes on at offset 0.
    if (run_length > 0 && run_length + leading_run > longest) {
        longest = run_length + leading_run;
        log_write_position_ = run_start;
        compaction_position_ = first_non_erased;
    }
    reclaimable_bytes_ = other_bytes + (erased_bytes - longest);
    return kOpenOk;
}

// The records in the order they were written: from the oldest data at the
// compaction position to the end of the file, then from offset 0 up to it. No
// record crosses the compaction position, which follows the free run.
bool UserDataStore::Replay(const ReplayCallback& replay) {
    if (!replay) {
        return true;
    }
    const auto on_record = [&](int32_t offset, int32_t type, int32_t length) {
        StreamOverRecord(length);
        replay(offset, type);
    };
    const auto on_other_bytes = [](int32_t, const uint8_t*, int32_t) {};
    const int32_t oldest = compaction_position_;
    return Walk(oldest, kUserDataStoreSize, on_record, on_other_bytes) && Walk(0, oldest, on_record, on_other_bytes);
}

void UserDataStore::StreamOverRecord(int32_t length) {
    StreamAttach(record_buffer_, kRecordHeaderSize + length);
    SetReadPosition(kRecordHeaderSize);
    SetWritePosition(kRecordHeaderSize + length);
    ClearFailed();
}

void UserDataStore::BeginRecord(int32_t type) {
    RecursiveLockEnter(lock_);
    // The check word must still fit behind the longest data.
    StreamAttach(record_buffer_, kRecordMaxSize - kRecordCheckSize);
    ClearFailed();
    StreamWriteU8(*this, kRecordMarker);
    StreamWriteU8(*this, static_cast<uint8_t>(type));
    StreamWriteU16(*this, 0);
    record_type_ = type;
}

int32_t UserDataStore::Append(int32_t& offset) {
    const int32_t status = Store(offset);
    RecursiveLockLeave(lock_);
    return status;
}

int32_t UserDataStore::Store(int32_t& offset) {
    if (file_ < 0) {
        // A log that could not be opened or made takes nothing: what it
        // refuses is no limit of its own.
        return kAppendWriteFailed;
    }
    if (Failed() || record_type_ < 0 || record_type_ >= kRecordTypeCount) {
        return kAppendNoRoom;
    }
    const int32_t n = WritePosition();
    record_buffer_[2] = static_cast<uint8_t>(n - kRecordHeaderSize);
    record_buffer_[3] = static_cast<uint8_t>((n - kRecordHeaderSize) >> 8);
    const uint16_t check = Checksum(record_buffer_, n);
    record_buffer_[n] = static_cast<uint8_t>(check);
    record_buffer_[n + 1] = static_cast<uint8_t>(check >> 8);
    const int32_t size = n + kRecordCheckSize;
    const Placement placement = Place(size);
    if (FreeBytes() - placement.skipped < kRecordReserve[record_type_] + size) {
        return kAppendNoRoom;
    }
    const bool written = WriteAt(placement.offset, record_buffer_, size);
    Advance(placement, size);
    if (!written) {
        reclaimable_bytes_ += size;
        return kAppendWriteFailed;
    }
    offset = placement.offset;
    return kAppendOk;
}

// A record never crosses the end of the file: one that would reach it starts
// at offset 0 instead.
UserDataStore::Placement UserDataStore::Place(int32_t size) const {
    if (log_write_position_ + size >= kUserDataStoreSize) {
        return {0, kUserDataStoreSize - log_write_position_};
    }
    return {log_write_position_, 0};
}

void UserDataStore::Advance(const Placement& placement, int32_t size) {
    reclaimable_bytes_ += placement.skipped;
    log_write_position_ = placement.offset + size;
    log_empty_ = false;
}

int32_t UserDataStore::Erase(int32_t offset) {
    if (offset == -1) {
        return kEraseNoRecord;
    }
    RecursiveLockGuard guard(lock_);
    int32_t type = 0;
    int32_t length = 0;
    if (!SurveyedLength(offset, length) && ValidateRecord(offset, type, length) != kRecordValid) {
        return kEraseNoRecord;
    }
    const int32_t size = length + kRecordHeaderSize + kRecordCheckSize;
    // Zeroing a surveyed record leaves the other surveyed records as they
    // were, but not the damaged candidates that reach into it; any other
    // record may overlap surveyed ones.
    if (IsCheckedStart(offset)) {
        ClearBits(checked_starts_, offset, offset + 1);
        ClearBits(checked_invalid_, std::max(0, offset - (kRecordMaxSize - 1)), offset + size);
    } else {
        ForgetCheckedStarts();
    }
    // Replay erases the records it supersedes one after another, most of them
    // in the page it walks: their zero bytes go to the file together when the
    // walk leaves the page.
    const int32_t index = offset - buffered_page_;
    if (buffered_page_ >= 0 && index >= 0 && index + size <= kUserDataStorePageSize) {
        std::memset(page_buffer_ + index, 0, static_cast<size_t>(size));
        if (pending_bytes_ == 0) {
            pending_from_ = index;
            pending_to_ = index + size;
        }
        pending_from_ = std::min(pending_from_, index);
        pending_to_ = std::max(pending_to_, index + size);
        pending_bytes_ += size;
        reclaimable_bytes_ += size;
        return kEraseOk;
    }
    std::memset(record_buffer_, 0, static_cast<size_t>(size));
    if (!WriteAt(offset, record_buffer_, size, true)) {
        return kEraseWriteFailed;
    }
    reclaimable_bytes_ += size;
    return kEraseOk;
}

// A record that the survey found valid, and whose bytes are as they were, is
// valid still: of its bytes only the length in its header is needed, not the
// data and the check word that a validation reads. False sends the record
// through the whole validation.
bool UserDataStore::SurveyedLength(int32_t offset, int32_t& length) {
    if (offset < 0 || offset > kUserDataStoreSize - kRecordHeaderSize - kRecordCheckSize || !IsCheckedStart(offset)) {
        return false;
    }
    uint8_t header[kRecordHeaderSize];
    const int32_t index = offset - buffered_page_;
    if (buffered_page_ >= 0 && index >= 0 && index <= kUserDataStorePageSize - kRecordHeaderSize) {
        std::memcpy(header, page_buffer_ + index, sizeof header);
    } else if (!ReadAt(offset, header, kRecordHeaderSize)) {
        return false;
    }
    const int32_t data_length = Le16(header + 2);
    if (header[0] != kRecordMarker || header[1] >= kRecordTypeCount || data_length > kRecordMaxDataLength ||
        offset + kRecordHeaderSize + data_length + kRecordCheckSize > kUserDataStoreSize) {
        return false;
    }
    length = data_length;
    return true;
}

int32_t UserDataStore::ReadRecord(int32_t offset, int32_t& type, int32_t& length) {
    RecursiveLockEnter(lock_);
    const int32_t status = ValidateRecord(offset, type, length);
    if (status == kRecordValid) {
        StreamOverRecord(length);
    } else {
        StreamAttach(record_buffer_, 0);
    }
    return status;
}

void UserDataStore::ReleaseRecord() {
    RecursiveLockLeave(lock_);
}

int32_t UserDataStore::ValidateRecord(int32_t offset, int32_t& type, int32_t& length) {
    type = 0;
    length = 0;
    // A record wholly inside the page that a walk holds is taken from it: the
    // walk's callbacks erase records of that page as replay supersedes them.
    const int32_t index = offset - buffered_page_;
    if (buffered_page_ >= 0 && index >= 0 && index <= kUserDataStorePageSize - kRecordHeaderSize) {
        const int32_t size = Le16(page_buffer_ + index + 2) + kRecordHeaderSize + kRecordCheckSize;
        if (index + size <= kUserDataStorePageSize) {
            std::memcpy(record_buffer_, page_buffer_ + index, static_cast<size_t>(size));
            return CheckRecordBuffer(offset, type, length);
        }
    }
    if (file_ < 0 || offset < 0 || offset > kUserDataStoreSize - kRecordHeaderSize - kRecordCheckSize ||
        !ReadAt(offset, record_buffer_, kRecordHeaderSize)) {
        return kRecordInvalid;
    }
    const int32_t data_length = Le16(record_buffer_ + 2);
    if (data_length > kRecordMaxDataLength ||
        offset + kRecordHeaderSize + data_length + kRecordCheckSize > kUserDataStoreSize ||
        !ReadAt(offset + kRecordHeaderSize, record_buffer_ + kRecordHeaderSize, data_length + kRecordCheckSize)) {
        return kRecordInvalid;
    }
    return CheckRecordBuffer(offset, type, length);
}

// The validity test over a record whose bytes are in the record buffer.
int32_t UserDataStore::CheckRecordBuffer(int32_t offset, int32_t& type, int32_t& length) {
    type = 0;
    length = 0;
    const int32_t data_length = Le16(record_buffer_ + 2);
    if (record_buffer_[0] != kRecordMarker || record_buffer_[1] >= kRecordTypeCount ||
        data_length > kRecordMaxDataLength || offset < 0 ||
        offset + kRecordHeaderSize + data_length + kRecordCheckSize > kUserDataStoreSize) {
        return kRecordInvalid;
    }
    const int32_t checked = kRecordHeaderSize + data_length;
    if (!IsCheckedStart(offset) && Le16(record_buffer_ + checked) != Checksum(record_buffer_, checked)) {
        return kRecordInvalid;
    }
    type = record_buffer_[1];
    length = data_length;
    return kRecordValid;
}

// Copies the record at old_offset to the write position. The copy must end
// before the page being compacted, which is erased once its records are gone.
int32_t UserDataStore::MoveRecord(int32_t old_offset, int32_t& new_offset, int32_t& type, int32_t& length) {
    if (ValidateRecord(old_offset, type, length) != kRecordValid) {
        return kMoveInvalidRecord;
    }
    const int32_t size = length + kRecordHeaderSize + kRecordCheckSize;
    const Placement placement = Place(size);
    const int32_t room = FreeBytes() - compaction_position_ % kUserDataStorePageSize - placement.skipped;
    if (room <= size) {
        return kMoveNoRoom;
    }
    const bool written = WriteAt(placement.offset, record_buffer_, size);
    Advance(placement, size);
    if (!written) {
        reclaimable_bytes_ += size;
        return kMoveNoRoom;
    }
    new_offset = placement.offset;
    return kMoved;
}

bool UserDataStore::CompactStep(const MoveCallback& moved) {
    RecursiveLockGuard guard(lock_);
    if (file_ < 0 || reclaimable_bytes_ < kCompactionThreshold) {
        return true;
    }
    const int32_t page = PageStart(compaction_position_);
    const int32_t start = compaction_position_ - page;
    // The page's bytes before the compaction position must be free: when the
    // newest records lie there too, erasing the page would lose them.
    ForgetBufferedPage();
    if (FreeBytes() < start || !ReadAt(page, page_buffer_, kUserDataStorePageSize)) {
        return true;
    }
    int32_t index = start;
    while (index < kUserDataStorePageSize) {
        // Only a marker can start a record; mostly erased or zeroed bytes lie
        // between them.
        const void* marker = std::memchr(page_buffer_ + index, kRecordMarker,
                                         static_cast<size_t>(kUserDataStorePageSize - index));
        if (marker == nullptr) {
            break;
        }
        index = static_cast<int32_t>(static_cast<const uint8_t*>(marker) - page_buffer_);
        const int32_t old_offset = page + index;
        int32_t new_offset = 0;
        int32_t type = 0;
        int32_t length = 0;
        const int32_t status = MoveRecord(old_offset, new_offset, type, length);
        if (status == kMoveInvalidRecord) {
            ++index;
            continue;
        }
        if (status == kMoveNoRoom) {
            return true;
        }
        if (moved) {
            StreamOverRecord(length);
            moved(new_offset, type, old_offset);
        }
        // The callback may have erased the old copy itself. A copy that the
        // file refused to zero goes with the page all the same.
        const int32_t size = length + kRecordHeaderSize + kRecordCheckSize;
        if (Erase(old_offset) == kEraseWriteFailed) {
            reclaimable_bytes_ += size;
        }
        index += size;
    }
    if (!ErasePage(page)) {
        return true;
    }
    reclaimable_bytes_ -= kUserDataStorePageSize - start;
    compaction_position_ = NextPage(page);
    if (compaction_position_ == log_write_position_) {
        log_empty_ = true;
    }
    return false;
}

bool UserDataStore::IsLow() {
    RecursiveLockGuard guard(lock_);
    return FreeBytes() + reclaimable_bytes_ < kLowStorageBytes;
}

float UserDataStore::GetUsage() {
    RecursiveLockGuard guard(lock_);
    const float usage = static_cast<float>(kUserDataStoreSize - FreeBytes() - reclaimable_bytes_) * kUsagePerByte;
    return std::min(usage, 1.0f);
}

bool UserDataStore::ErasePage(int32_t page_offset) {
    uint8_t erased[kUserDataStorePageSize];
    std::memset(erased, kErasedByte, sizeof erased);
    return WriteAt(page_offset, erased, kUserDataStorePageSize);
}

// The page a walk holds follows every write, so that the walk never reads
// it again; a write that fails leaves the bytes unknown and the page is read
// anew.
bool UserDataStore::WriteAt(int32_t offset, const uint8_t* bytes, int32_t count, bool erasing) {
    if (!erasing) {
        ForgetCheckedStarts();
    }
    WritePendingErases();
    const bool written = Transfer(file_, offset, bytes, count, ::pwrite);
    if (buffered_page_ >= 0) {
        const int32_t from = std::max(offset, buffered_page_);
        const int32_t to = std::min(offset + count, buffered_page_ + kUserDataStorePageSize);
        if (!written && from < to) {
            buffered_page_ = -1;
        } else if (from < to) {
            std::memcpy(page_buffer_ + (from - buffered_page_), bytes + (from - offset), static_cast<size_t>(to - from));
        }
    }
    return written;
}

bool UserDataStore::ReadAt(int32_t offset, uint8_t* bytes, int32_t count) {
    WritePendingErases();
    return Transfer(file_, offset, bytes, count, ::pread);
}

// Erases that the file refuses leave their records as they were: their bytes
// are not reclaimable, and the page is read anew.
void UserDataStore::WritePendingErases() {
    if (pending_bytes_ == 0) {
        return;
    }
    const int32_t bytes = std::exchange(pending_bytes_, 0);
    if (!Transfer(file_, buffered_page_ + pending_from_, page_buffer_ + pending_from_, pending_to_ - pending_from_,
                  ::pwrite)) {
        reclaimable_bytes_ -= bytes;
        buffered_page_ = -1;
    }
}

void UserDataStore::ForgetBufferedPage() {
    WritePendingErases();
    buffered_page_ = -1;
}

bool UserDataStore::IsCheckedStart(int32_t offset) const {
    return use_checked_starts_ && TestBit(checked_starts_, offset);
}

void UserDataStore::ForgetCheckedStarts() {
    use_checked_starts_ = false;
}

}  // namespace qp
