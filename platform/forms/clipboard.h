// The clipboard as the forms runtime offered it: plain text, a picture, and
// data in the program's own numbered formats. Everything put on it between two
// Clears stays there together (a picture and its caption as text, say).
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"

namespace platform {

inline constexpr int32_t vbCFText = 1;
inline constexpr int32_t vbCFBitmap = 2;
// The program's own formats are numbers from here up; lower numbers are the
// system's.
inline constexpr int32_t kFirstOwnFormat = 256;

// The MIME type that carries an own format on the clipboard and in drag and
// drop; empty for a number below kFirstOwnFormat.
[[nodiscard]] QString OwnFormatMimeType(int32_t format);

class Clipboard {
public:
    static void Clear();
    // Texts are UTF-8.
    static void SetText(const std::string& text);
    [[nodiscard]] static std::string GetText();
    static void SetPicture(const Bitmap& picture);
    // False (nothing put) for a format that is not one of the program's own.
    static bool SetData(int32_t format, const std::vector<uint8_t>& bytes);
    [[nodiscard]] static std::vector<uint8_t> GetData(int32_t format);
    // Whether the clipboard holds data of the format (vbCFText, vbCFBitmap or
    // an own format).
    [[nodiscard]] static bool GetFormat(int32_t format);
};

}  // namespace platform
