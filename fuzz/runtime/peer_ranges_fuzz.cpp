// Any bytes as the allowed-peers setting: a parse either fails leaving the list
// as it was, or gives at most 64 ranges with prefixes of 0 to 32.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "control/runtime/links/socket_link_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<qp::PeerRange> ranges{qp::kLoopbackPeers};
    if (!qp::ParsePeerRanges(text, ranges)) {
        if (ranges.size() != 1 || ranges[0].address != qp::kLoopbackPeers.address) {
            std::abort();
        }
        return 0;
    }
    if (ranges.size() > 64) {
        std::abort();
    }
    for (const qp::PeerRange& r : ranges) {
        if (r.prefix > 32) {
            std::abort();
        }
        (void)qp::PeerAllowed(ranges, r.address);
    }
    return 0;
}
