// File type codes: what a device that sees only a file name makes of its last
// three characters, and the names the file manager shows for the codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/runtime/text/cell_string.h"

namespace qp {

inline constexpr uint16_t kFileTypeUnknown = 0;
inline constexpr uint16_t kFileTypeBackgroundMap = 1;
inline constexpr uint16_t kFileTypeSonarLog = 2;
inline constexpr uint16_t kFileTypeUserDataBackup = 3;
inline constexpr uint16_t kFileTypeText = 4;
inline constexpr uint16_t kFileTypeApplication = 5;
inline constexpr uint16_t kFileTypeUserData = 6;
inline constexpr uint16_t kFileTypeBootApplication2 = 7;
inline constexpr uint16_t kFileTypeBootApplication1 = 8;
inline constexpr uint16_t kFileTypeAutoLoadApplication = 9;
inline constexpr uint16_t kFileTypeMap = 10;
inline constexpr uint16_t kFileTypeReprogrammingOptions = 11;
inline constexpr uint16_t kFileTypeChartCardMap = 12;
inline constexpr uint16_t kFileTypeSonarColors = 13;
inline constexpr uint16_t kFileTypeQrm = 14;
inline constexpr uint16_t kFileTypeBlg = 15;
inline constexpr uint16_t kFileTypePresetList = 16;
inline constexpr uint16_t kFileTypeMasterLibrary = 17;

// Not every device knows every extension.
enum class FileTypeExtensions {
    // The Registry Device: all but the chart card maps (nav, 001, nv2).
    Registry,
    // The Single File Device and the Map directory device: all but qdr and qop.
    HostFile,
};

// The type of a file named `name`, from its last three characters compared
// without regard to case; 0 for an unknown extension or a name of three
// characters or fewer.
[[nodiscard]] uint16_t FileTypeFromName(std::string_view name, FileTypeExtensions extensions);
[[nodiscard]] uint16_t FileTypeFromName(const CellString& name, FileTypeExtensions extensions);

// FLFileTypeNames: one row per language (in the firmware's language order) of
// the names of codes 0 to 13. No translations are held: every row shows the
// English names.
inline constexpr int32_t kFileTypeNameLanguages = 11;
inline constexpr int32_t kFileTypeNamesPerLanguage = 14;
extern const char* const* const FLFileTypeNames[kFileTypeNameLanguages];

}  // namespace qp
