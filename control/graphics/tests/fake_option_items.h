// A data store's option items in memory for the screen settings tests, with
// the statuses of the real one and the host each call was meant for.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "control/runtime/memory_stream.h"
#include "control/runtime/message_address.h"
#include "control/runtime/option_items.h"

namespace qp::test {

class FakeOptionItems : public OptionItemAccess {
public:
    using Bytes = std::vector<uint8_t>;

    FakeOptionItems() { SetOptionItemAccess(this); }
    ~FakeOptionItems() override { SetOptionItemAccess(nullptr); }

    int32_t DSGetOptionItem(const MessageAddress& host, uint32_t option_id, uint32_t item, MemoryStream& out) override {
        last_host = host;
        const auto found = items.find({option_id, item});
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
        last_host = host;
        items[{option_id, item}] = Bytes(in.Buffer(), in.Buffer() + in.WritePosition());
        ++writes;
        return 0;
    }

    // Item 0 of an option.
    [[nodiscard]] Bytes& Item0(uint32_t option) { return items[{option, 0}]; }

    std::map<std::pair<uint32_t, uint32_t>, Bytes> items;
    int32_t writes = 0;
    MessageAddress last_host;
};

}  // namespace qp::test
