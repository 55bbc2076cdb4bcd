// The PNG picture of a bitmap, for looking at what a test drew.
#pragma once

#include <string>

#include "platform/gdi/bitmap.h"

namespace testsupport {

// Writes the bitmap as an 8-bit RGB PNG file. False when the bitmap is empty
// or the file cannot be written.
[[nodiscard]] bool WriteBitmapPng(const platform::Bitmap& bitmap, const std::string& path);

}  // namespace testsupport
