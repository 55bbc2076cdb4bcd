// The two commands that hand work to outside programs: the unit software
// updater on the map-data medium, and the help pages beside the program,
// opened with the desktop's browser.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/drives/drive_table.h"

namespace ktv {

// The updater's file name for a unit's update name ("X1" gives
// "UpdateX1.exe"); empty when the name holds anything but letters, digits,
// "-" and "_", so a name from the unit list can never point elsewhere.
[[nodiscard]] std::string UpdaterFileName(const std::string& postfix);

// Disconnects the unit (so the updater can use the port), then starts the
// updater from the "Code" folder of the map-data medium `drive` ("E:"). It is
// never looked for on the current drive: without a medium, with a name that
// is not allowed or when it cannot be started, the reason is shown. The
// shell's answer (above 32 when started), or 0 when nothing was asked.
int32_t UpdateUnitSoftware(const std::string& drive, const std::string& postfix, const platform::DriveTable& drives,
                           const std::function<void()>& disconnect);

// Opens "Main Frame.htm" in the folder "Help" of the program's folder; a
// missing page or a missing browser is shown. The shell's answer.
int32_t OpenHelpTopics(const std::string& program_folder);

}  // namespace ktv
