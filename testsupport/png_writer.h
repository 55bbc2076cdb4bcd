// Writes 8-bit RGB pictures as PNG files, for looking at what a test or a
// benchmark drew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// `rgb` holds `height` rows of `width` pixels of 3 bytes, rows `stride` bytes apart.
[[nodiscard]] std::vector<uint8_t> EncodePngRgb(int width, int height, const uint8_t* rgb, size_t stride);
[[nodiscard]] bool WritePngRgb(const std::string& path, int width, int height, const uint8_t* rgb, size_t stride);

}  // namespace testsupport
