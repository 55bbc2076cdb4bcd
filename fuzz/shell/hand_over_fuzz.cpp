// The bytes a second start sends over the hand-over socket, whole and in pieces
// of every size the first byte picks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "program/shell/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t piece = (data[0] % 16) + 1;
    ++data;
    --size;
    ktv::HandOverDecoder whole;
    whole.Feed(reinterpret_cast<const char*>(data), size);
    ktv::HandOverDecoder split;
    for (size_t at = 0; at < size; at += piece) {
        split.Feed(reinterpret_cast<const char*>(data) + at, size - at < piece ? size - at : piece);
    }
    if (whole.state() != split.state() ||
        (whole.state() == ktv::HandOverDecoder::State::Done && whole.Text() != split.Text())) {
        std::abort();
    }
    if (whole.Text().size() > ktv::kMaxHandOverBytes) {
        std::abort();
    }
    return 0;
}
