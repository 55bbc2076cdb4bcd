// The one control the main window hosts: loaded through the registration
// store the way any host loads it, with a client site and an event sink; the
// library beside the program is registered first when the store names no
// control or another library. Its events arrive as posted window messages, which the Qt loop runs.
#pragma once

#include <memory>
#include <string>

#include "control/automation/quillane_dispatch.h"
#include "platform/automation/automation_module.h"

namespace ktv {

class HostedControl {
public:
    HostedControl();
    ~HostedControl();
    HostedControl(const HostedControl&) = delete;
    HostedControl& operator=(const HostedControl&) = delete;

    // Creates the control; `library` (when it exists) registers it first
    // unless the store names that library already. The control keeps its own
    // files beside the program at `program_path`, named after it.
    // False with `error` set when it cannot be had.
    bool Create(const std::string& library, const std::string& program_path, std::string& error);
    // Names the addresses from which the control's TCP links are accepted
    // ("a.b.c.d[/n],…"); until then only this machine's. False with `error` set
    // when the text is malformed (nothing changes) or no control is loaded.
    bool SetAllowedLinkPeers(const std::string& peers, std::string& error);
    // Has the control listen for unit links on the port (all addresses).
    // False with `error` set when it does not listen: the port is held by
    // another program, or no control is loaded. `code` takes the system's
    // error number (0 when it listens or has none).
    bool StartListening(uint16_t port, std::string& error, int32_t* code = nullptr);
    // How many units were refused a link because all of the control's links
    // were in use: 0 without a control.
    [[nodiscard]] uint32_t LinksRefused() const;
    // Releases the control and unloads its library.
    void Release();

    [[nodiscard]] qp::IQuillane* Control() const { return control_; }
    [[nodiscard]] qp::QuillaneEventSink& Events() { return sink_; }

private:
    // An export of the loaded control's library by name; null when it has none.
    [[nodiscard]] void* LibraryExport(const char* name) const;

    std::unique_ptr<platform::AutomationModule> module_;
    std::string library_path_;  // of the loaded module
    qp::IQuillane* control_ = nullptr;
    qp::QuillaneEventSink sink_;
    platform::IOleClientSite site_;
    uint32_t cookie_ = 0;
};

}  // namespace ktv
