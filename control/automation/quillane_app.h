// CQuillaneApp: the control's module. Loading the shared library installs every
// firmware task and the link layer; the first control instance starts the
// firmware and the links, once per load; unloading stops the links and then
// the firmware, if they were started.
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation/ole_control.h"

namespace qp {

class IQuillane;

class CQuillaneApp final : public platform::COleControlModule {
public:
    bool InitInstance() override;
    int ExitInstance() override;

    // Set by the first control constructor; cleared only when the module loads.
    bool firmware_started = false;
    // The program whose files the firmware keeps, as its host named it
    // (QuillaneSetProgramPath); empty: the running program.
    std::string program_path;
};

[[nodiscard]] CQuillaneApp& TheQuillaneApp();

// Puts every subsystem's tasks, clock calls and wake-up groups and the link
// layer in place; done when the module loads, before any firmware start.
void InstallFirmware();
// Takes back, after the firmware stopped, what holds outside resources: the
// map database with the libraries it keeps open.
void UninstallFirmware();

}  // namespace qp

// The module's exports, with C linkage, besides the entry points that the
// platform's loader asks for (automation_module.h).
extern "C" {
// Lets the host program name the program whose files the control keeps: the
// firmware's data-store log and flash image lie beside that program and are
// named after it (control_files.h). Until a host names one, the running
// program's. Takes effect at the next start of the firmware. 0, or 1 when the
// path is not absolute and nothing changed.
int32_t QuillaneSetProgramPath(const char* path);
// Lets the host program name the addresses from which TCP links are accepted:
// comma-separated IPv4 addresses or address/prefix ranges ("127.0.0.0/8,
// 192.0.2.7"). 0, or 1 when the text is malformed and nothing changed.
int32_t QuillaneSetAllowedLinkPeers(const char* peers);
// The outcome of the latest NetworkStartListening: 0 while the control
// listens on its port (and before any), else the system's error number
// (EADDRINUSE: another program holds the port).
int32_t QuillaneLinkListenError();
// How many units (or other hosts) asked for a TCP link and were refused
// because all 20 links were in use, since the library was loaded.
uint32_t QuillaneLinksRefused();
// Closes every TCP link and serial port of the firmware, for the host
// program's disconnect: NetworkDisconnect forgets the hosts but keeps their
// links, over which they announce themselves again. The listener stays. 0.
int32_t QuillaneCloseAllLinks();
// Closes the link of one host of the control's host table, for a unit that
// the host program lets go as lost: the TCP link or serial port whose far end
// the host is, which ends the hosts reached through it too and no other link;
// a host reached through another host's link is only forgotten. 0, or 1 when
// the handle names no host of that control other than its own.
int32_t QuillaneCloseHostLink(qp::IQuillane* control, int16_t HostHandle);
// What this library's firmware holds once loaded, for the check of a build
// from outside it: bit m of *codec_rows for each module m (0 to 25) with a
// codec row, bit r of *stand_in_tasks for each task row r (0 to 13) that would
// run a stand-in instead of its subsystem. The rows and entries put themselves
// in place as the library loads, so a subsystem left out of the link shows
// here and nowhere else until a message or a task of it is missed. 0, or 1
// for a null argument.
int32_t QuillaneFirmwareInventory(uint32_t* codec_rows, uint32_t* stand_in_tasks);
}
