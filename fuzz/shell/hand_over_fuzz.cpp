// The bytes a second start sends over the hand-over socket, whole and in pieces
// of every size the first byte picks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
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
    qpfuzz::Check(whole.state() == split.state());
    qpfuzz::Check(whole.Text().size() <= ktv::kMaxHandOverBytes);
    if (whole.state() != ktv::HandOverDecoder::State::Done) {
        return 0;
    }
    // What the running program takes is what a start would send again.
    const std::vector<std::string> arguments = whole.Arguments();
    qpfuzz::Check(split.Arguments() == arguments && ktv::FitsHandOver(arguments));
    ktv::HandOverDecoder again;
    const std::string frame = ktv::EncodeHandOver(arguments);
    qpfuzz::Check(again.Feed(frame.data(), frame.size()) == ktv::HandOverDecoder::State::Done &&
                  again.Arguments() == arguments);
    return 0;
}
