// Any bytes as the stored items of the screen options and the user colour
// scheme: the first byte sets the size of the chunks the stream hands out,
// the rest is read as option 1 and then, from the start again, as option 2,
// and both are applied. Nothing may crash, a scheme never holds more than 99
// colours, and a colour scheme outside 0 to 3 is never made current.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/graphics/graphics_manager.h"
#include "control/graphics/screen_settings.h"
#include "control/runtime/streams/tests/chunked_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::vector<uint8_t> bytes(data + 1, data + size);
    qp::ScreenOptions options;
    {
        qp::ChunkedStream s(bytes, data[0] % 16 + 1);
        qp::ReadScreenOptionsItem(s, options);
    }
    qp::ApplyScreenOptions(options);
    Check(qp::TheGraphicsManager().color_scheme < qp::kColorSchemeCount);
    qp::UserColorScheme scheme;
    {
        qp::ChunkedStream s(bytes, data[0] % 16 + 1);
        qp::ReadUserColorSchemeItem(s, scheme);
    }
    Check(scheme.NumColors <= qp::kSchemeColorCount);
    qp::ApplyUserColorScheme(scheme);
    return 0;
}
