// Any bytes as a record log file: opening, replaying, appending and compacting
// never read outside the file or the record, and the space counts always add
// up to the file size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/datastore/tests/data_store_probe.h"
#include "control/datastore/user_data_store.h"
#include "fuzz/check.h"
#include "fuzz/datastore/log_image.h"
#include "fuzz/datastore/record_readers.h"

namespace {

// Every record's data can be read whole, and not a byte more; its type's
// reader takes what it can.
int32_t ReadWholeRecord(qp::UserDataStore& store, int32_t type) {
    const int32_t start = store.ReadPosition();
    qpfuzz::RecordReaders readers;
    readers.Read(type, store);
    qpfuzz::Check(store.ReadPosition() <= store.Capacity());
    store.SetReadPosition(start);
    store.ClearFailed();
    const int64_t length = store.ReadableBytes();
    qpfuzz::Check(length >= 0 && length <= qp::kRecordMaxDataLength);
    // One buffer for every record: a fresh one per record costs more than
    // the record's checks.
    static std::vector<uint8_t> bytes(static_cast<size_t>(qp::kRecordMaxDataLength) + 1);
    qp::StreamReadBytes(store, bytes.data(), static_cast<int32_t>(length));
    qpfuzz::Check(!store.Failed());
    uint8_t beyond = 0;
    qp::StreamReadU8(store, beyond);
    qpfuzz::Check(store.Failed());
    return static_cast<int32_t>(length) + qp::kRecordHeaderSize + qp::kRecordCheckSize;
}

// Opens the log and answers its live bytes, or -1 when it cannot be opened.
int32_t OpenAndReplay(qp::UserDataStore& store) {
    int32_t live = 0;
    const int32_t status = store.Open(qpfuzz::LogPath(), [&](int32_t offset, int32_t type) {
        qpfuzz::Check(offset >= 0 && offset < qp::kUserDataStoreSize && type >= 0 && type < qp::kRecordTypeCount);
        live += ReadWholeRecord(store, type);
    });
    if (status != qp::UserDataStore::kOpenOk) {
        qpfuzz::Check(live == 0);
        return -1;
    }
    qpfuzz::Check(store.FreeBytes() + live + qp::DataStoreProbe::ReclaimableBytes(store) == qp::kUserDataStoreSize);
    return live;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t image_size = qpfuzz::WriteLogImage(data, size).size();

    {
        qp::UserDataStore store;
        const int32_t live = OpenAndReplay(store);
        if (live < 0) {
            qpfuzz::Check(image_size < static_cast<size_t>(qp::kUserDataStoreSize));
            return 0;
        }
        for (size_t i = 0; i < 4 && i < size; ++i) {
            store.BeginRecord(data[i] % qp::kRecordTypeCount);
            // A record that outgrows the buffer fails whole; no later byte
            // changes that.
            for (size_t n = 0; n < static_cast<size_t>(data[i]) * 17 && !store.Failed(); ++n) {
                qp::StreamWriteU8(store, data[(i + n) % size]);
            }
            int32_t offset = -1;
            (void)store.Append(offset);
        }
        for (int32_t step = 0; step < qp::kUserDataStorePageCount; ++step) {
            const bool done = store.CompactStep([&](int32_t new_offset, int32_t type, int32_t old_offset) {
                qpfuzz::Check(new_offset != old_offset);
                ReadWholeRecord(store, type);
            });
            qpfuzz::Check(qp::DataStoreProbe::ReclaimableBytes(store) >= 0 &&
                          store.FreeBytes() + qp::DataStoreProbe::ReclaimableBytes(store) <= qp::kUserDataStoreSize);
            if (done) {
                break;
            }
        }
    }
    qp::UserDataStore reopened;
    qpfuzz::Check(OpenAndReplay(reopened) >= 0);
    return 0;
}
