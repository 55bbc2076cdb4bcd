// Any bytes as a user-data stream read into an empty store: the load ends
// with 0, 2 or 3, never stores more than the store holds, and what it stored
// can be written out again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "control/datastore/ds_database.h"
#include "control/runtime/memory/counted_heap.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/streams/tests/chunked_stream.h"
#include "control/search/user_data_stream.h"
#include "fuzz/scratch_file.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Takes the written bytes and forgets them.
class NullOutput final : public qp::BinaryStream {
public:
    NullOutput() { StreamAttach(buffer_, sizeof buffer_); }
    bool Refill() override { return false; }
    void Grow() override {
        written_ += static_cast<uint64_t>(write_position_);
        write_position_ = 0;
    }
    int64_t ReadableBytes() const override { return 0; }

private:
    uint8_t buffer_[256];
    uint64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the sections and how many bytes each refill brings.
    const uint16_t types = size > 0 ? static_cast<uint16_t>(data[0] & 15) : 15;
    const int32_t chunk = size > 0 ? 1 + (data[0] >> 4) * 17 : 64;
    std::vector<uint8_t> bytes(data + (size > 0 ? 1 : 0), data + size);
    const int32_t heap_before = qp::HeapUsage();
    {
        std::remove(qpfuzz::ScratchPath().c_str());
        qp::DSDatabase store;
        (void)store.Load(qpfuzz::ScratchPath());
        qp::ChunkedStream in(std::move(bytes), chunk);
        const uint32_t status = qp::ReadUserDataStream(store, types, in, qp::kNullMessageAddress);
        Check(status == 0 || status == qp::kDRBadStream || status == qp::kDRStoreRefused);
        uint16_t count = 0;
        Check(store.GetNumWaypoints(count) == qp::DSDatabase::kOk && count <= qp::kMaxWaypoints);
        Check(store.GetNumIcons(count) == qp::DSDatabase::kOk && count <= qp::kMaxIcons);
        NullOutput out;
        Check(qp::WriteUserDataStream(store, 15, out, qp::kNullMessageAddress) == 0);
    }
    Check(qp::HeapUsage() == heap_before);
    std::remove(qpfuzz::ScratchPath().c_str());
    return 0;
}
