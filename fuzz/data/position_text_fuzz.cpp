// Any bytes as the number part of a position text in every format, and any
// 32-bit Mercator value written in every format: reading gives a number or the
// runtime's overflow error, and writing never shows 60 minutes or seconds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/check.h"
#include "platform/conversions/numbers.h"
#include "program/data/position_text.h"

namespace {

// The minutes field (and in format 4 the seconds field) stays below 60.
void CheckFields(const std::string& text, int32_t format) {
    const size_t sign = text.find(ktv::kDegreeSign);
    qpfuzz::Check(sign != std::string::npos);
    const size_t after = sign + ktv::kDegreeSign.size();
    qpfuzz::Check(platform::Val(text.substr(after, 6)) < 60.0);
    if (format == 4) {
        qpfuzz::Check(platform::Val(text.substr(after + 3, 4)) < 60.0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int32_t format = 0; format <= 6; ++format) {
        for (const bool negative : {false, true}) {
            try {
                const double lat = ktv::ParseLatitude(text, negative, format);
                const double lon = ktv::ParseLongitude(text, negative, format);
                qpfuzz::Check(!(negative && lat > 0.0) && !(!negative && lat < 0.0));
                qpfuzz::Check(!(negative && lon > 0.0) && !(!negative && lon < 0.0));
            } catch (const platform::OverflowError&) {
            }
        }
    }

    if (size >= 4) {
        int32_t units = 0;
        std::memcpy(&units, data, sizeof units);
        for (int32_t format = 0; format <= 6; ++format) {
            const std::string lat = ktv::FormatLatitude(units, format);
            const std::string lon = ktv::FormatLongitude(units, format);
            if (format == 3 || format == 4) {
                CheckFields(lat, format);
                CheckFields(lon, format);
            }
        }
    }
    return 0;
}
