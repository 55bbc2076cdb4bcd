#include "program/data/debug_trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ktv {

void DebugTrace(std::string_view text) {
    // Only when asked for: a start and an end trace some eighty lines.
    const char* wanted = std::getenv("KTV6_TRACE");
    if (wanted == nullptr || wanted[0] == '\0' || std::string_view(wanted) == "0") {
        return;
    }
    std::string line = "ktv6: ";
    line.reserve(line.size() + text.size() + 1);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    line += '\n';
    // The standard error is unbuffered: the line goes out in one write, whole
    // among the lines of other threads.
    (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace ktv
