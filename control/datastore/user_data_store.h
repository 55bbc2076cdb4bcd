// UserDataStore: the data store's record log, a host file laid out like a
// 256 KB flash memory of 64 pages whose erased bytes are 0xFF. Records are
// appended like a log, erased in place with zero bytes, and whole pages go back
// to 0xFF once compaction has moved their live records away. The store knows
// offsets and types only; the database reads and writes the record data
// through the store's own stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "control/runtime/streams/binary_stream.h"
#include "control/runtime/sync/recursive_lock.h"

namespace qp {

inline constexpr int32_t kUserDataStoreSize = 0x40000;
inline constexpr int32_t kUserDataStorePageSize = 4096;
inline constexpr int32_t kUserDataStorePageCount = kUserDataStoreSize / kUserDataStorePageSize;

// Record envelope: marker, type, u16 data length, the data, u16 check word.
inline constexpr uint8_t kRecordMarker = 0x5A;
inline constexpr int32_t kRecordTypeCount = 10;
inline constexpr int32_t kRecordHeaderSize = 4;
inline constexpr int32_t kRecordCheckSize = 2;
inline constexpr int32_t kRecordMaxSize = kUserDataStorePageSize;
inline constexpr int32_t kRecordMaxDataLength = kRecordMaxSize - kRecordHeaderSize - kRecordCheckSize;

// Compaction works only once this many bytes can be won back.
inline constexpr int32_t kCompactionThreshold = 0x3333;
// IsLow: free plus reclaimable bytes below this.
inline constexpr int32_t kLowStorageBytes = 0x10000;

// Free bytes that an append of each record type must leave beyond its own
// size, so that the kinds the user can regrow are refused first as the log
// fills (trails before icons and routes, before waypoints and modes, before
// option items and categories). Moves made by compaction need none.
inline constexpr int32_t kRecordReserve[kRecordTypeCount] = {0x3000, 0x4000, 0x4000, 0x5000, 0x5000,
                                                             0x3000, 0x3000, 0x2000, 0x3000, 0x2000};

class UserDataStore : public BinaryStream {
public:
    // Called for every valid record found by Open, oldest first: in file order
    // from the oldest data to the end of the file and on from offset 0, with
    // the record's data in the store's stream until the callback uses the
    // store again. It may erase records; those not yet visited are then
    // skipped.
    using ReplayCallback = std::function<void(int32_t offset, int32_t type)>;
    // Called for every record that compaction has copied to a new offset, with
    // its data in the store's stream in the same way; the old copy is erased
    // afterwards.
    using MoveCallback = std::function<void(int32_t new_offset, int32_t type, int32_t old_offset)>;

    // Open.
    static constexpr int32_t kOpenOk = 0;
    // The file exists but cannot be opened for reading and writing, or it
    // cannot be created.
    static constexpr int32_t kOpenNoAccess = 1;
    // The file is shorter than the log; it is left as it is.
    static constexpr int32_t kOpenShortFile = 2;
    static constexpr int32_t kOpenReadFailed = 3;
    // A new file could not be filled with erased pages.
    static constexpr int32_t kOpenWriteFailed = 4;
    // The log was short, could not be opened or could not be read: it was
    // moved aside (its bytes kept under LogSetAsideName) and a new empty log
    // took its place. The store works; the user's stored data is not in it.
    static constexpr int32_t kOpenReplaced = 5;

    // Append.
    static constexpr int32_t kAppendOk = 0;
    // No room for the record and its type's reserve, or a record larger than
    // the record buffer; nothing is written.
    static constexpr int32_t kAppendNoRoom = 1;
    // The host file refused the write, or the store has no open file; the
    // bytes a write may have touched are counted as reclaimable and never
    // reused before compaction erases them.
    static constexpr int32_t kAppendWriteFailed = 2;

    // ReadRecord.
    static constexpr int32_t kRecordValid = 0;
    static constexpr int32_t kRecordInvalid = 1;

    // Erase.
    static constexpr int32_t kEraseOk = 0;
    static constexpr int32_t kEraseNoRecord = 1;
    static constexpr int32_t kEraseWriteFailed = 2;

    UserDataStore();
    ~UserDataStore() override;

    // Opens the log file at path, or creates it with every page erased when
    // there is none; scans it and replays every valid record. On any status but
    // kOpenOk the store has no file: appends answer kAppendWriteFailed and
    // nothing is replayed.
    [[nodiscard]] int32_t Open(const std::string& path, const ReplayCallback& replay);

    // Where Open moves a log it cannot use: path.bad, or path.badN when that
    // is taken.
    [[nodiscard]] static std::string LogSetAsideName(const std::string& path, int32_t n);
    // Where a new log is filled before it takes the log's name, so that a stop
    // midway never leaves a short log.
    [[nodiscard]] static std::string LogCreationName(const std::string& path);

    // Takes the store's lock until Append and starts a record of the type in
    // the stream; the caller writes the data with the stream's writers.
    void BeginRecord(int32_t type);
    // Stores the record started by BeginRecord and releases the lock. On
    // kAppendOk the offset is set, otherwise it is left as it was.
    [[nodiscard]] int32_t Append(int32_t& offset);

    // Overwrites the valid record at offset with zero bytes; -1 or an offset
    // without a valid record changes nothing (kEraseNoRecord).
    [[nodiscard]] int32_t Erase(int32_t offset);

    // Takes the store's lock until ReleaseRecord (whatever the answer) and
    // validates the record at offset. kRecordValid: the stream reads the
    // record's data and nothing beyond it. kRecordInvalid: type and length 0.
    [[nodiscard]] int32_t ReadRecord(int32_t offset, int32_t& type, int32_t& length);
    void ReleaseRecord();

    // Gives back the page at the compaction position when enough bytes are
    // reclaimable: its live records move to the write position (the callback
    // lets their owners follow) and the page is erased. True when there is
    // nothing more to do or no room to go on; false after a page was
    // processed.
    [[nodiscard]] bool CompactStep(const MoveCallback& moved);

    [[nodiscard]] bool IsLow();
    // Share of the log in use, from 0 to 1.
    [[nodiscard]] float GetUsage();

    // The check word of a record's header and data.
    [[nodiscard]] static uint16_t Checksum(const uint8_t* bytes, int32_t count);

    // The log's counts and positions, for callers that hold the lock or run
    // alone.
    [[nodiscard]] int32_t FreeBytes() const;

    [[nodiscard]] bool Refill() override { return false; }
    void Grow() override {}
    [[nodiscard]] int64_t ReadableBytes() const override;

private:
    // The data store's tests read the log's positions through their probe
    // (tests/data_store_probe.h).
    friend struct DataStoreProbe;

    struct Placement {
        int32_t offset;
        // Erased bytes left behind at the end of the file when the record
        // wraps to offset 0.
        int32_t skipped;
    };
    template <typename OnRecord, typename OnOtherBytes>
    bool Walk(int32_t begin, int32_t end, OnRecord on_record, OnOtherBytes on_other_bytes);
    [[nodiscard]] int32_t Survey();
    // Opens, checks and replays the log at path; ENOENT in missing when there
    // is none.
    [[nodiscard]] int32_t OpenExisting(const std::string& path, const ReplayCallback& replay, bool& missing);
    // Makes an empty log at path through its creation name.
    [[nodiscard]] int32_t Create(const std::string& path);
    // Moves the unusable log at path to a free set-aside name.
    [[nodiscard]] static bool SetAside(const std::string& path);
    [[nodiscard]] bool Replay(const ReplayCallback& replay);
    [[nodiscard]] int32_t Store(int32_t& offset);
    [[nodiscard]] int32_t ValidateRecord(int32_t offset, int32_t& type, int32_t& length);
    [[nodiscard]] int32_t CheckRecordBuffer(int32_t offset, int32_t& type, int32_t& length);
    [[nodiscard]] bool SurveyedLength(int32_t offset, int32_t& length);
    // MoveRecord.
    static constexpr int32_t kMoved = 0;
    static constexpr int32_t kMoveInvalidRecord = 1;
    static constexpr int32_t kMoveNoRoom = 2;
    [[nodiscard]] int32_t MoveRecord(int32_t old_offset, int32_t& new_offset, int32_t& type, int32_t& length);
    [[nodiscard]] Placement Place(int32_t size) const;
    void Advance(const Placement& placement, int32_t size);
    void StreamOverRecord(int32_t length);
    // erasing: the bytes zero a record whose checked start Erase has dropped.
    [[nodiscard]] bool WriteAt(int32_t offset, const uint8_t* bytes, int32_t count, bool erasing = false);
    [[nodiscard]] bool ReadAt(int32_t offset, uint8_t* bytes, int32_t count);
    [[nodiscard]] bool ErasePage(int32_t page_offset);
    void WritePendingErases();
    void ForgetBufferedPage();
    [[nodiscard]] bool IsCheckedStart(int32_t offset) const;
    [[nodiscard]] bool ValidateCandidate(int32_t offset, int32_t& type, int32_t& length);
    void ForgetCheckedStarts();
    void Close();

    RecursiveLock lock_;
    uint8_t record_buffer_[kRecordMaxSize];
    // The page being scanned by Open or compacted.
    uint8_t page_buffer_[kUserDataStorePageSize];
    // The page whose bytes page_buffer_ holds during a walk, else -1.
    int32_t buffered_page_ = -1;
    // Erases of records in that page made in page_buffer_ and not yet in the
    // file: the span of page indexes they cover and their bytes in all.
    int32_t pending_from_ = 0;
    int32_t pending_to_ = 0;
    int32_t pending_bytes_ = 0;
    // From the survey to the end of Open's replay (until anything but an
    // erase of a surveyed record writes): one bit per offset, set where the
    // survey found a valid record, or a candidate record that failed its
    // checks, whose bytes have not changed since.
    bool surveying_ = false;
    bool use_checked_starts_ = false;
    // The last survey found at least one valid record.
    bool surveyed_records_ = false;
    uint64_t checked_starts_[kUserDataStoreSize / 64];
    uint64_t checked_invalid_[kUserDataStoreSize / 64];
    // One bit per page, set where the last survey read a marker byte; only
    // while the checked starts hold.
    static_assert(kUserDataStorePageCount <= 64);
    uint64_t marked_pages_ = 0;
    int32_t file_ = -1;
    int32_t compaction_position_ = 0;
    int32_t log_write_position_ = 0;
    int32_t reclaimable_bytes_ = 0;
    // The free bytes run from the write position to the compaction position;
    // when the two meet the log is either empty or full.
    bool log_empty_ = false;
    // Open has handed a record of the log it is opening to its caller.
    bool replayed_any_ = false;
    int32_t record_type_ = 0;
};

}  // namespace qp
