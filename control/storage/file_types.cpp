// The extension table of the host-file devices and the file type names.
#include "control/storage/file_types.h"

#include <array>
#include <cctype>

namespace qp {
namespace {

// Finds a file's type code from the last three characters of its name by scanning one constant
// table. Both FileTypeFromName overloads cut out those characters and hand them to the shared
// TypeOfExtension, which passes over the rows unknown to the asking kind of device. A second
// constant table gives the display names, indexed by language and then by type code.
struct ExtensionType {
    char extension[4];
    uint16_t type;
    bool registry;   // known to the Registry Device
    bool host_file;  // known to the Single File and Map directory devices
};

// Extensions must be lower case, because only the name's characters are lowered before comparing.
// No extension appears twice, so the order of rows does not affect the result.
constexpr std::array<ExtensionType, 19> kExtensions{{
    {"qm7", kFileTypeMap, true, true},
    {"qcm", kFileTypeMap, true, true},
    {"qrm", kFileTypeQrm, true, true},
    {"slg", kFileTypeSonarLog, true, true},
    {"mlb", kFileTypeMasterLibrary, true, true},
    {"mdr", kFileTypePresetList, true, true},
    {"usr", kFileTypeUserDataBackup, true, true},
    {"txt", kFileTypeText, true, true},
    {"qaf", kFileTypeApplication, true, true},
    {"bt1", kFileTypeBootApplication1, true, true},
    {"bt2", kFileTypeBootApplication2, true, true},
    {"nav", kFileTypeChartCardMap, false, true},
    {"001", kFileTypeChartCardMap, false, true},
    {"nv2", kFileTypeChartCardMap, false, true},
    {"qcf", kFileTypeSonarColors, true, true},
    {"bt5", kFileTypeBackgroundMap, true, true},
    {"blg", kFileTypeBlg, true, true},
    {"qdr", kFileTypeAutoLoadApplication, true, false},
    {"qop", kFileTypeReprogrammingOptions, true, false},
}};

uint16_t TypeOfExtension(const uint8_t (&last)[3], FileTypeExtensions extensions) {
    for (const ExtensionType& row : kExtensions) {
        const bool known = extensions == FileTypeExtensions::Registry ? row.registry : row.host_file;
        // A row hidden from this kind of device counts as absent: "qdr" asked with HostFile ends
        // as kFileTypeUnknown.
        if (!known) {
            continue;
        }
        bool equal = true;
        for (int i = 0; i < 3; ++i) {
            equal = equal && std::tolower(last[i]) == row.extension[i];
        }
        if (equal) {
            return row.type;
        }
    }
    return kFileTypeUnknown;
}

// The position is the type code, so the order must follow the kFileType constants. Codes 14 to 17
// have no entry, and an index must stay below kFileTypeNamesPerLanguage.
constexpr const char* kEnglishNames[kFileTypeNamesPerLanguage] = {
    "Unknown file type",
    "Background Qm7 Map",
    "Sonar chart log",
    "User data backup",
    "Text",
    "Application",
    "User data",
    "Boot application",
    "Boot application",
    "Auto-load application",
    "Qm7 map",
    "Reprogramming options",
    "Chart card map",
    "Sonar color file",
};

}  // namespace

uint16_t FileTypeFromName(std::string_view name, FileTypeExtensions extensions) {
    // Also keeps the unsigned size() - 3 below from wrapping. The dot is not looked at: "a.txt"
    // and "atxt" both give kFileTypeText, while "txt" alone is unknown.
    if (name.size() <= 3) {
        return kFileTypeUnknown;
    }
    uint8_t last[3];
    for (int i = 0; i < 3; ++i) {
        last[i] = static_cast<uint8_t>(name[name.size() - 3 + i]);
    }
    return TypeOfExtension(last, extensions);
}

uint16_t FileTypeFromName(const CellString& name, FileTypeExtensions extensions) {
    const int32_t length = CellStringLength(name);
    if (length <= 3) {
        return kFileTypeUnknown;
    }
    uint8_t last[3];
    for (int i = 0; i < 3; ++i) {
        // The length check above keeps the index within 1 to length - 1.
        last[i] = CellStringCellAt(name, length - 3 + i)->code;
    }
    return TypeOfExtension(last, extensions);
}

const char* const* const FLFileTypeNames[kFileTypeNameLanguages] = {
    kEnglishNames, kEnglishNames, kEnglishNames, kEnglishNames, kEnglishNames, kEnglishNames,
    kEnglishNames, kEnglishNames, kEnglishNames, kEnglishNames, kEnglishNames,
};

}  // namespace qp
