/*
 * Lists the files on a flash card, starts sending a map file to one, and erases a file from one. A
 * card is named by a single key, host * 5 + device, which Div5 and Mod5 take apart: key 7 is
 * device 2 of host 1. Listing and erasing switch the control to that host through a UnitHost that
 * lasts for one scope. The handles returned with the rows are what EraseCardFile expects back.
 */
#include "program/link/card_files.h"

#include <cstdio>

#include "program/data/small_numbers.h"
#include "program/link/card_writing.h"
#include "program/data/text_functions.h"
#include "control/runtime/messaging/kernel_result.h"
#include "program/link/host_bracket.h"

namespace ktv {

// A megabyte is 1048576 bytes here: 1572864 bytes show as "1.50". 5000 bytes would round to "0.00"
// and are raised to "0.01", while an empty file keeps "0.00".
std::string CardFileRow(const std::string& name, int32_t size) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(size) / 1048576.0);
    std::string size_text = text;
    if (size_text == "0.00" && size > 0) {
        size_text = "0.01";
    }
    std::string row = name;
    FixedWidth(row, 15);
    return row + " " + size_text + " MB";
}

std::vector<std::pair<std::string, int32_t>> ListCardFiles(LinkControl& control, int32_t key, int16_t local) {
    std::vector<std::pair<std::string, int32_t>> rows;
    const int16_t device = Mod5(key);
    // Lives until the function returns, so the question about unlisted files below also goes to
    // this host.
    UnitHost host(control, Div5(key), local);
    int16_t count = 0;
    if (control.FLGetNumFiles(&count) != 0 || count < 0) {
        return rows;
    }
    // The index is wider than the control's 16-bit numbers, so stepping past a count of 32767
    // cannot overflow.
    for (int32_t i = 0; i < count; ++i) {
        const int16_t next = control.FLGetNextNonRegistryFile(static_cast<int16_t>(i));
        // The walk only goes forward, whatever the control answers.
        if (next < 0 || next < i) {
            break;
        }
        // Jumps over the files passed by: asked from 0 and answered 2, the loop reads file 2 and
        // asks next from 3. An answer equal to the question is the file itself.
        i = next;
        if (i >= count) {
            break;
        }
        LinkControl::FileStatus status;
        // The numbering covers the host's files on other devices too, so each one is checked
        // against the device of the key.
        if (control.FLGetFileStatus(static_cast<int16_t>(i), &status) == 0 && status.DeviceID == device) {
            rows.emplace_back(CardFileRow(status.FileName, status.FileSize), status.FileHandle);
        }
    }
    // A unit that does not answer the count, or answers none or a negative
    // one, adds no row.
    int32_t unlisted = 0;
    // Also reached when the count was 0, so a card can give this row alone.
    if (control.FLGetUnlistedFiles(device, &unlisted) == 0 && unlisted > 0) {
        rows.emplace_back(unlisted == 1 ? std::string("1 file on the card is not listed")
                                        : std::to_string(unlisted) + " files on the card are not listed",
                          -1);
    }
    return rows;
}

bool DownloadCartridge(Connection& link, LinkView& view, FlashDataObject& image, const std::string& file,
                       int32_t key) {
    // The file is loaded first because the transfer needs its DataLength; a bad file is thus
    // reported even when no card is chosen.
    if (!image.LoadData(file)) {
        view.MessageBox("Error loading file: " + file, 16, "File Error");
        return false;
    }
    if (key < 0) {
        view.MessageBox("You must select a valid MMC card first.", 0, "");
        return false;
    }
    return link.StartFlashProgramming(file, Mod5(key), image.DataLength(), Div5(key));
}

// The host is selected twice, once to find the name and once to erase, and is not held while the
// user is deciding.
void EraseCardFile(LinkControl& control, LinkView& view, const std::function<bool(const std::string&)>& confirm,
                   int32_t key, int32_t file_handle, int16_t local) {
    if (file_handle < 0 || key < 0) {
        view.MessageBox("You must select a file to erase.", 0, "");
        return;
    }
    // The question names the file it erases, as the card holds it now.
    std::string name;
    {
        UnitHost host(control, Div5(key), local);
        int16_t count = 0;
        if (host.Selected() && control.FLGetNumFiles(&count) == 0) {
            // The loop ends at the first file whose handle and device both match; a filled name
            // doubles as the sign that it was found.
            for (int16_t i = 0; i < count && name.empty(); ++i) {
                LinkControl::FileStatus status;
                if (control.FLGetFileStatus(i, &status) == 0 && status.FileHandle == file_handle &&
                    status.DeviceID == Mod5(key)) {
                    name = status.FileName;
                }
            }
        }
    }
    if (name.empty()) {
        view.MessageBox("The selected file is no longer on the card.", 0, "");
        return;
    }
    if (!confirm("Are you sure you want to erase the selected file, \"" + name + "\"?")) {
        return;
    }
    int32_t result = 0;
    {
        UnitHost host(control, Div5(key), local);
        // When the host cannot be selected the erase is not sent, and the nonzero code leads to
        // the same failure message.
        result = host.Selected() ? control.FLEraseFile(file_handle) : qp::kResultHostLost;
    }
    if (result != 0) {
        view.MessageBox("Unable to erase the selected file.", 16, "");
    }
}

}  // namespace ktv
