// The control object: construction with the firmware's first start, the client
// site that makes its window the mailbox's owner, the dispatch interface, and
// destruction.
#include "control/automation/quillane_ctrl.h"

#include <chrono>
#include <thread>

#include "control/automation/quillane_app.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/messaging/module_ids.h"
#include "control/runtime/messaging/task_launcher.h"
#include "platform/window/process_info.h"

namespace qp {

namespace {

// This host's services register from their own tasks once they can serve:
// the data store only after it has read its log, refusing every write before
// that. A program that stores, reads or asks for a frame right after creating
// the control must find them there, so construction waits (bounded) for each
// service whose task this firmware runs.
void WaitForThisHostsServices() {
    const struct {
        int32_t task;
        uint32_t module;
    } services[] = {
        {kDataStorageTask, kDSModule},
        {kFlashTask, kFLModule},
        {kDatabaseTask, kDBModule},
        {kDataSearchTask, kDRModule},
        {kPlotterTask, kPLModule},
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& service : services) {
        if (!TaskHasEntry(service.task)) {
            continue;
        }
        while (TheComponentDirectory().DirectoryCountInstances(service.module) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace

CQuillaneCtrl* CQuillaneCtrl::Create() {
    return new CQuillaneCtrl;
}

CQuillaneCtrl::CQuillaneCtrl() : COleControl(TheQuillaneApp()) {
    CQuillaneApp& app = TheQuillaneApp();
    if (!app.firmware_started) {
        app.firmware_started = true;
        FirmwareStart(app.program_path.empty() ? platform::ProgramPath() : app.program_path);
        LinkStart();
    }
    // Every instance waits; once the firmware runs the event stays set.
    if (platform::Event* started = TaskStartEvent(kComponentServerTask)) {
        (void)started->Wait();
    }
    WaitForThisHostsServices();
    m_pumpBusy = 0;
    // No window yet: posts into the mailbox wake nobody until the client site.
    m_mailbox = std::make_unique<Mailbox>(GetSafeHwnd());
    m_ownAddress = MailboxAddress(*m_mailbox);
    m_currentHost = MessageAddress{};
    m_hostCount = 1;
    m_nextHostId = 1;
    m_hostIds[0] = 0;
    m_hostAddresses[0] = MessageAddress{};
    SetInitialSize(kInitialWidth, kInitialHeight);
}

CQuillaneCtrl::~CQuillaneCtrl() {
    if (m_mailbox) {
        MailboxSetOwnerWindow(*m_mailbox, 0);
    }
    m_mailbox.reset();
    m_currentCanvas = nullptr;
    for (ResourceHandle& handle : m_resourceHandles) {
        handle = ResourceHandle();
    }
    for (CountedPtr<GraphicsHandle>& canvas : m_canvasTable) {
        canvas = nullptr;
    }
}

void* CQuillaneCtrl::OwnInterface(std::string_view iid) {
    if (iid == IID__DQuillane) {
        return static_cast<IQuillane*>(this);
    }
    return iid == IID_IQuillaneWaypoints ? static_cast<IQuillaneWaypoints*>(this) : nullptr;
}

void CQuillaneCtrl::OnSetClientSite() {
    RecreateControlWindow();
    if (m_mailbox) {
        MailboxSetOwnerWindow(*m_mailbox, GetSafeHwnd());
    }
    // What arrived before the window owned the mailbox is fired now, to the
    // sinks connected so far.
    PumpEvents();
    COleControl::OnSetClientSite();
}

void CQuillaneCtrl::OnWindowMessage(const platform::WindowMessage& message) {
    if (message.message == platform::WM_USER) {
        PumpEvents();
    }
}

platform::HResult CQuillaneCtrl::GetIDsOfNames(std::string_view name, platform::DispId& id) {
    const QuillaneMethod* m = FindQuillaneMethod(name);
    id = m != nullptr ? m->id : platform::DISPID_UNKNOWN;
    return m != nullptr ? platform::S_OK : platform::DISP_E_UNKNOWNNAME;
}

platform::HResult CQuillaneCtrl::Invoke(platform::DispId id, std::span<Variant> args, Variant* result) {
    return InvokeQuillane(*this, id, args, result);
}

}  // namespace qp
