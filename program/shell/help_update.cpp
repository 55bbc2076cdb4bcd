/*
 * Starts two things outside the program through the desktop's shell: the unit's updater and the
 * help page. Both commands go through platform::ShellOpen, turn its failures into a message for
 * the user and return its answer to the caller. The updater's file name is built and checked by
 * UpdaterFileName before anything is started.
 */
#include "program/shell/help_update.h"

#include "platform/forms/dialogs.h"
#include "platform/forms/shell_open.h"

namespace ktv {

std::string UpdaterFileName(const std::string& postfix) {
    for (const char c : postfix) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_';
        if (!allowed) {
            return {};
        }
    }
    return "Update" + postfix + ".exe";
}

int32_t UpdateUnitSoftware(const std::string& drive, const std::string& postfix, const platform::DriveTable& drives,
                           const std::function<void()>& disconnect) {
    // Runs ahead of the checks below, so the unit is disconnected even when no updater is then
    // found.
    if (disconnect) {
        disconnect();
    }
    const std::string file = UpdaterFileName(postfix);
    // Only a letter and a colon count as a drive: "E:" is looked up, while "" or "E:/" gives an
    // empty root and ends in the message below.
    const std::string root = drive.size() == 2 && drive[1] == ':' ? drives.RootFolder(drive[0]) : std::string();
    if (root.empty() || file.empty()) {
        platform::MsgBox("The unit software updater was not found." "\r\n" "Insert the map data disc and try again.",
                         platform::vbCritical);
        return 0;
    }
    const int32_t answer = platform::ShellOpen(file, root + "/Code");
    if (answer <= 32) {
        platform::MsgBox("The unit software updater " + file + " could not be started.", platform::vbCritical);
    }
    return answer;
}

int32_t OpenHelpTopics(const std::string& program_folder) {
    const int32_t answer = platform::ShellOpen("Main Frame.htm", program_folder + "/Help");
    if (answer == platform::SE_ERR_FNF || answer == platform::SE_ERR_PNF) {
        platform::MsgBox("Help file not found.\r\nYou need to reinstall the application.", platform::vbCritical);
    } else if (answer == 27 || answer == platform::SE_ERR_NOASSOC) {
        platform::MsgBox("You must install a default html browser to view the help files.", platform::vbCritical);
    }
    return answer;
}

}  // namespace ktv
