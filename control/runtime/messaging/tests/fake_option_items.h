// A data store's option items in memory for the settings tests: the statuses of
// the real one, kept per host, the host of each call, and a switch that makes
// every write fail as a full data store does.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "control/runtime/streams/memory_stream.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/messaging/option_items.h"

namespace qp::testing {

class FakeOptionItems : public OptionItemAccess {
public:
    using Bytes = std::vector<uint8_t>;
    using Key = std::tuple<uint16_t, uint32_t, uint32_t>;

    FakeOptionItems() { SetOptionItemAccess(this); }
    ~FakeOptionItems() override { SetOptionItemAccess(nullptr); }

    int32_t DSGetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& out) override {
        last_read = host;
        const auto found = items.find({host.host.id, option_id, item});
        if (found == items.end()) {
            out.Reserve(0);
            return 2;
        }
        const Bytes& bytes = found->second;
        out.Reserve(static_cast<uint16_t>(bytes.size()));
        if (!bytes.empty()) {
            std::memcpy(out.Buffer(), bytes.data(), bytes.size());
        }
        out.SetReadPosition(0);
        out.SetWritePosition(static_cast<int32_t>(bytes.size()));
        return 0;
    }
    int32_t DSSetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& in) override {
        last_written = host;
        ++writes;
        if (refuse_writes) {
            return 2;
        }
        items[{host.host.id, option_id, item}] = Bytes(in.Buffer(), in.Buffer() + in.WritePosition());
        return 0;
    }

    // Item 0 of an option of the host.
    [[nodiscard]] Bytes& Item0(uint32_t option, const MessageAddress& host = {}) {
        return items[{host.host.id, option, 0}];
    }
    [[nodiscard]] bool Holds(uint32_t option, const MessageAddress& host = {}) const {
        return items.count({host.host.id, option, 0}) != 0;
    }

    // Keyed by host id, option id and item number.
    std::map<Key, Bytes> items;
    int32_t writes = 0;
    bool refuse_writes = false;
    MessageAddress last_read;
    MessageAddress last_written;
};

}  // namespace qp::testing
