// CQuillaneApp: the control's module. Loading the shared library installs every
// firmware task and the link layer; the first control instance starts the
// firmware and the links, once per load; unloading stops the links and then
// the firmware, if they were started.
#pragma once

#include <cstdint>

#include "platform/automation/ole_control.h"

namespace qp {

class CQuillaneApp final : public platform::COleControlModule {
public:
    bool InitInstance() override;
    int ExitInstance() override;

    // Set by the first control constructor; cleared only when the module loads.
    bool firmware_started = false;
};

[[nodiscard]] CQuillaneApp& TheQuillaneApp();

// The four calls of the firmware's start and stop that the module makes. Tests
// put their own in place to see the order; null puts the firmware's back.
struct FirmwareLifecycle {
    void (*firmware_start)();
    void (*link_start)();
    void (*link_stop)();
    void (*firmware_stop)();
};
void SetFirmwareLifecycle(const FirmwareLifecycle* lifecycle);
[[nodiscard]] const FirmwareLifecycle& CurrentFirmwareLifecycle();

// Puts every subsystem's tasks, clock calls and wake-up groups and the link
// layer in place; done when the module loads, before any firmware start.
void InstallFirmware();
// Takes back, after the firmware stopped, what holds outside resources: the
// map database with the libraries it keeps open.
void UninstallFirmware();

// What the loaded firmware has: bit m set for each module m (0 to 25) with a
// codec row, bit r for each task row r (0 to 13) that would run a stand-in.
struct FirmwareInventory {
    uint32_t codec_row_mask = 0;
    uint32_t stand_in_task_mask = 0;
};

}  // namespace qp

// The module's exports, with C linkage, besides the entry points that the
// platform's loader asks for (automation_module.h).
extern "C" {
// Fills the inventory; 0.
int32_t QuillaneFirmwareInventory(qp::FirmwareInventory* inventory);
// Lets the host program name the addresses from which TCP links are accepted:
// comma-separated IPv4 addresses or address/prefix ranges ("127.0.0.0/8,
// 192.0.2.7"). 0, or 1 when the text is malformed and nothing changed.
int32_t QuillaneSetAllowedLinkPeers(const char* peers);
// Closes every TCP link and serial port of the firmware, for the host
// program's disconnect: NetworkDisconnect forgets the hosts but keeps their
// links, over which they announce themselves again. The listener stays. 0.
int32_t QuillaneCloseAllLinks();
}
