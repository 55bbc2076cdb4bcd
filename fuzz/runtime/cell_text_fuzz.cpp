// Any bytes as the escaped 8-bit form of a cell string: converting to cells and
// back gives a text that converts back to itself, and the cells stay in sets 0
// to 2.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/runtime/text/cell_string.h"
#include "control/runtime/streams/memory_stream.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// The stream form's bytes of a string (its escaped form, at most 1024 bytes).
std::vector<uint8_t> EscapedBytes(const qp::CellString& s) {
    qp::MemoryStream stream;
    qp::WriteCellString(stream, s);
    return std::vector<uint8_t>(stream.Buffer() + 4, stream.Buffer() + stream.WritePosition());
}

qp::CellString FromBytes(const std::vector<uint8_t>& bytes) {
    return qp::CellStringFromText(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Four bytes of text per cell at most keep the escaped form within the
    // stream form's 1024 bytes.
    if (size > 256) {
        return 0;
    }
    const std::vector<uint8_t> input(data, data + size);
    const qp::CellString cells = FromBytes(input);
    Check(cells.length <= static_cast<int32_t>(size));
    for (int32_t i = 0; i < cells.length; ++i) {
        Check(qp::CellStringCellAt(cells, i)->set <= 2);
    }
    const std::vector<uint8_t> text = EscapedBytes(cells);
    const qp::CellString again = FromBytes(text);
    Check(EscapedBytes(again) == text);

    const std::vector<uint8_t> terminated = [&] {
        std::vector<uint8_t> t(input);
        t.push_back(0);
        return t;
    }();
    const qp::CellString whole = qp::CellStringFromText(reinterpret_cast<const char*>(terminated.data()), -1);
    Check(whole.capacity == static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(terminated.data()))));
    const qp::CountedPtr<char> c_text = qp::CellStringToText(whole);
    Check(std::strlen(c_text.Get()) <= static_cast<size_t>(whole.length) * 4);
    return 0;
}
