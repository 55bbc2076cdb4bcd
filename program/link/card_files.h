// The card files panel: the rows of the files on one card device of one host.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "program/link/connection.h"

namespace ktv {

// The name cut or padded to 15 characters, " ", the size in megabytes with two
// decimals ("0.01" for a file too small to show otherwise) and " MB".
[[nodiscard]] std::string CardFileRow(const std::string& name, int32_t size);

// The rows and file handles of the files on device `key` (host * 5 + device)
// that are not on the map registry; the control's host is `local` after.
[[nodiscard]] std::vector<std::pair<std::string, int32_t>> ListCardFiles(LinkControl& control, int32_t key,
                                                                        int16_t local);

}  // namespace ktv
