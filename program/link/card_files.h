// The card files panel: the rows of the files on one card device of one host.
#pragma once

#include <cstdint>
#include <functional>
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
// When the unit says that the device holds files it does not list, a last
// row says how many, with the handle -1 (it selects no file).
[[nodiscard]] std::vector<std::pair<std::string, int32_t>> ListCardFiles(LinkControl& control, int32_t key,
                                                                        int16_t local);

class FlashDataObject;

// Sends a built map file to the chosen card: loads it into `image`, then opens
// the file on card Mod5(key) of host Div5(key) (the host the user chose, not
// the same-numbered card of the unit). `key` is -1 when no card is chosen.
// True when the card file was opened; the caller then shows the progress
// dialog and the transfer engine writes the packets.
[[nodiscard]] bool DownloadCartridge(Connection& link, LinkView& view, FlashDataObject& image,
                                     const std::string& file, int32_t key);

// Erases the chosen card file of host Div5(key) after asking `confirm` (the
// question "Are you sure you want to erase the selected file, "<name>"?", with
// the file's name as the card gives it; a file no longer there is said so and
// nothing is asked). `file_handle` is -1 when no file is chosen. A card that refuses the erase is reported: the
// erase ends there, with nothing left waiting for it.
void EraseCardFile(LinkControl& control, LinkView& view, const std::function<bool(const std::string&)>& confirm,
                   int32_t key, int32_t file_handle, int16_t local);

}  // namespace ktv
