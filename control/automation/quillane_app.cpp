// The module object, the lifecycle of the firmware behind the controls, and the
// entry points that a host program's loader calls: load and unload, the class
// factory, unload query and self-registration.
#include "control/automation/quillane_app.h"

#include <dlfcn.h>
#include <string>
#include <vector>

#include "control/automation/quillane_ctrl.h"
#include "control/automation/quillane_prop_page.h"
#include "control/runtime/links/link_layer.h"
#include "control/runtime/links/link_table.h"
#include "control/runtime/links/serial_link_manager.h"
#include "control/runtime/links/socket_link_manager.h"
#include "control/runtime/messaging/codec_table.h"
#include "control/runtime/messaging/task_launcher.h"
#include "control/runtime/sync/kernel_lock.h"
#include "platform/automation/automation_module.h"
#include "platform/automation/registration_store.h"

namespace qp {
namespace {

// The class factory of one class, whose objects T::Create makes; one
// static object per class, never counted.
template <typename T>
class ClassFactory final : public platform::IClassFactory {
public:
    // A failed query leaves null in *out, so a caller never sees a stale pointer there.
    // DllGetClassObject relies on this too, since it returns this call's result as its own.
    platform::HResult QueryInterface(std::string_view iid, void** out) override {
        if (out == nullptr) {
            return platform::E_POINTER;
        }
        // Both identifiers answer with the same pointer, and no reference is added because the
        // count is constant.
        if (iid == platform::IID_IUnknown || iid == platform::IID_IClassFactory) {
            *out = static_cast<platform::IClassFactory*>(this);
            return platform::S_OK;
        }
        *out = nullptr;
        return platform::E_NOINTERFACE;
    }
    // The factories are static objects, so the count is a fixed 1 and Release never destroys
    // anything.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // Create hands over an object with one reference, and a successful QueryInterface adds the
    // caller's. The Release after it drops the first, so on success the caller holds the only
    // reference, while on failure the count reaches zero and the object goes away.
    platform::HResult CreateInstance(std::string_view iid, void** out) override {
        if (out == nullptr) {
            return platform::E_POINTER;
        }
        *out = nullptr;
        T* object = T::Create();
        const platform::HResult r = object->QueryInterface(iid, out);
        object->Release();
        return r;
    }
    platform::HResult LockServer(bool lock) override {
        // The lock is taken on the module, not on this factory, so both factories share it.
        lock ? TheQuillaneApp().LockModule() : TheQuillaneApp().UnlockModule();
        return platform::S_OK;
    }
};

ClassFactory<CQuillaneCtrl> g_control_factory;
ClassFactory<CQuillanePropPage> g_page_factory;

// The path of this shared library, as the registration names it.
std::string OwnLibraryPath() {
    // dladdr maps an address to the loaded object that contains it. Passing a function of this
    // library therefore yields the library's path and not the host program's.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&OwnLibraryPath), &info) == 0 || info.dli_fname == nullptr) {
        // DllRegisterServer treats the empty path as a failure before it loads the store.
        return {};
    }
    return info.dli_fname;
}

}  // namespace

CQuillaneApp& TheQuillaneApp() {
    // Allocated once and never deleted, so the module object stays usable while other static
    // objects are destroyed at exit.
    static CQuillaneApp* const app = new CQuillaneApp;
    return *app;
}

// Only installs. Starting is left to the first CQuillaneCtrl constructor, which tests this flag
// and sets it, so it has to be false before any control exists.
bool CQuillaneApp::InitInstance() {
    firmware_started = false;
    InstallFirmware();
    return COleControlModule::InitInstance();
}

int CQuillaneApp::ExitInstance() {
    // The constructor starts the firmware and then the links, and this undoes it in reverse. A
    // load in which no control was created skips both stops but still uninstalls.
    if (firmware_started) {
        LinkStop();
        FirmwareStop();
    }
    UninstallFirmware();
    return COleControlModule::ExitInstance();
}

}  // namespace qp

using platform::HResult;

extern "C" {

// Only the attach can report failure; the other reasons answer 1, and the result of ExitInstance
// is dropped.
int32_t DllMain(void*, uint32_t reason, void*) {
    if (reason == platform::DLL_PROCESS_ATTACH) {
        return qp::TheQuillaneApp().InitInstance() ? 1 : 0;
    }
    if (reason == platform::DLL_PROCESS_DETACH) {
        (void)qp::TheQuillaneApp().ExitInstance();
    }
    return 1;
}

HResult DllGetClassObject(const char* clsid, const char* iid, void** out) {
    if (out == nullptr) {
        return platform::E_POINTER;
    }
    *out = nullptr;
    // This test has to come before the lookups, because iid becomes a string_view, which cannot be
    // built from a null pointer.
    if (clsid == nullptr || iid == nullptr) {
        return platform::CLASS_E_CLASSNOTAVAILABLE;
    }
    if (qp::CLSID_QuillaneCtrl == clsid) {
        return qp::g_control_factory.QueryInterface(iid, out);
    }
    if (qp::CLSID_QuillanePropPage == clsid) {
        return qp::g_page_factory.QueryInterface(iid, out);
    }
    return platform::CLASS_E_CLASSNOTAVAILABLE;
}

HResult DllCanUnloadNow() {
    return qp::TheQuillaneApp().CanUnloadNow() ? platform::S_OK : platform::S_FALSE;
}

// Works in two saved steps, type library first and classes second, and the error code tells which
// one failed. A failure in the second step leaves the first one's entries saved.
HResult DllRegisterServer() {
    const std::string path = qp::OwnLibraryPath();
    platform::RegistrationStore store;
    if (path.empty() || !store.Load()) {
        return platform::SELFREG_E_TYPELIB;
    }
    const std::string libid(qp::LIBID_QUILLANELib);
    // The chain stops at the first entry that fails, so Save runs only when the whole group was
    // set.
    if (!store.Set(platform::TypeLibKey(libid, qp::kQuillaneTypeLibVersion), path) ||
        !store.Set("TypeLib:" + libid + ":Name", "QUILLANELib") ||
        !store.Set("TypeLib:" + libid + ":HelpString", "Quillane ActiveX Control module") ||
        !store.Set("TypeLib:" + libid + ":HelpFile", "Quillane.hlp") || !store.Save()) {
        return platform::SELFREG_E_TYPELIB;
    }
    // Stores the link between class and ProgID in both directions, so either can be looked up from
    // the other. A key added here also needs a line in DllUnregisterServer.
    const auto add_class = [&](std::string_view clsid, std::string_view prog_id, std::string_view name) {
        return store.Set(platform::ClassNameKey(clsid), name) && store.Set(platform::ClassServerKey(clsid), path) &&
               store.Set(platform::ProgIdKey(prog_id), clsid) &&
               store.Set(std::string(platform::ClassNameKey(clsid)) + ":ProgID", prog_id);
    };
    if (!add_class(qp::CLSID_QuillaneCtrl, qp::kQuillaneProgId, "Quillane Control") ||
        !store.Set(std::string(platform::ClassNameKey(qp::CLSID_QuillaneCtrl)) + ":MiscStatus", "0x20593") ||
        !store.Set(std::string(platform::ClassNameKey(qp::CLSID_QuillaneCtrl)) + ":ThreadingModel", "Apartment") ||
        !add_class(qp::CLSID_QuillanePropPage, qp::kQuillanePropPageProgId, qp::kQuillanePropPageTypeName) ||
        !store.Save()) {
        return platform::SELFREG_E_CLASS;
    }
    return platform::S_OK;
}

HResult DllUnregisterServer() {
    platform::RegistrationStore store;
    if (!store.Load()) {
        return platform::SELFREG_E_TYPELIB;
    }
    const std::string libid(qp::LIBID_QUILLANELib);
    // Results of Remove are ignored, so an entry that is already gone does not stop the rest from
    // being removed.
    for (const std::string& suffix : {std::string(":") + std::string(qp::kQuillaneTypeLibVersion), std::string(":Name"),
                                      std::string(":HelpString"), std::string(":HelpFile")}) {
        (void)store.Remove("TypeLib:" + libid + suffix);
    }
    if (!store.Save()) {
        return platform::SELFREG_E_TYPELIB;
    }
    // One key list serves both classes. The property page was registered without MiscStatus and
    // ThreadingModel, and removing those absent keys does no harm.
    for (const auto& [clsid, prog_id] : {std::pair{qp::CLSID_QuillaneCtrl, qp::kQuillaneProgId},
                                         std::pair{qp::CLSID_QuillanePropPage, qp::kQuillanePropPageProgId}}) {
        const std::string key = platform::ClassNameKey(clsid);
        for (const std::string& k : {key, platform::ClassServerKey(clsid), key + ":ProgID", key + ":MiscStatus",
                                     key + ":ThreadingModel", platform::ProgIdKey(prog_id)}) {
            (void)store.Remove(k);
        }
    }
    return store.Save() ? platform::S_OK : platform::SELFREG_E_CLASS;
}

int32_t QuillaneSetProgramPath(const char* path) {
    // An empty string fails here as well, since its first character is the terminating zero.
    if (path == nullptr || path[0] != '/') {
        return 1;
    }
    qp::TheQuillaneApp().program_path = path;
    return 0;
}

int32_t QuillaneSetAllowedLinkPeers(const char* peers) {
    std::vector<qp::PeerRange> ranges;
    // Parsing fills a local list, so malformed text leaves the ranges in force untouched.
    if (peers == nullptr || !qp::ParsePeerRanges(peers, ranges)) {
        return 1;
    }
    qp::TheSocketLinkManager().SetAllowedPeers(std::move(ranges));
    return 0;
}

int32_t QuillaneLinkListenError() {
    return qp::TheSocketLinkManager().ListenError();
}

uint32_t QuillaneLinksRefused() {
    return qp::TheSocketLinkManager().LinksRefused();
}

int32_t QuillaneCloseAllLinks() {
    struct Peer {
        uint32_t address;
        uint16_t port;
    };
    // Copies of address and port, because the slots may change once the lock is released.
    std::vector<Peer> peers;
    {
        qp::KernelLockGuard guard;
        const qp::SocketLinkManager& sockets = qp::TheSocketLinkManager();
        for (int32_t slot = 0; slot < qp::kSocketLinkSlots; ++slot) {
            // Address 0 marks a slot without a link.
            if (const qp::SocketLinkSlot& s = sockets.Slot(slot); s.address != 0) {
                peers.push_back({s.address, s.port});
            }
        }
    }
    // Outside the kernel lock: closing a link waits for its threads.
    for (const Peer& peer : peers) {
        qp::NetworkRemoveSocketConnection(peer.address, peer.port);
    }
    // Ports count from 1, and the call is made for all of them whether or not they are open.
    for (int16_t port = 1; port <= qp::kSerialSlots; ++port) {
        qp::NetworkRemoveComPort(port);
    }
    return 0;
}

int32_t QuillaneCloseHostLink(qp::IQuillane* control, int16_t HostHandle) {
    // The cast gives null both for a null argument and for another implementation of the
    // interface; either answers 1.
    const auto* ctrl = dynamic_cast<const qp::CQuillaneCtrl*>(control);
    qp::HostAddress host;
    if (ctrl == nullptr || !ctrl->LinkedHostOf(HostHandle, host)) {
        return 1;
    }
    bool far_end = false;
    qp::LinkId link;
    uint32_t address = 0;
    uint16_t port = 0;
    {
        qp::KernelLockGuard guard;
        for (const qp::KnownHost* k = qp::TheLinkTable().known.First(); k != nullptr; k = k->next.Get()) {
            if (k->host == host) {
                // One hop means that the host itself is at the other end of the link. With two or
                // more hops the link belongs to another host and must stay open.
                far_end = k->hops == 1;
                link = k->link;
            }
        }
        if (far_end && link.manager == qp::kSocketManager && link.slot < qp::kSocketLinkSlots) {
            const qp::SocketLinkSlot& slot = qp::TheSocketLinkManager().Slot(link.slot);
            // The generation guards against a reused slot: if the route recorded generation 5 and
            // the slot now holds 6, the link is a different one, and the host is only dropped.
            far_end = slot.address != 0 && slot.generation == link.generation;
            address = slot.address;
            port = slot.port;
        } else if (link.manager != qp::kSerialManager || link.slot >= qp::kSerialSlots) {
            // Reached for a link that is neither a socket link to a direct host nor in a valid
            // serial slot, so there is nothing to close.
            far_end = false;
        }
    }
    // Outside the kernel lock: closing a link waits for its threads.
    if (!far_end) {
        qp::LinkDropHost(host);
    } else if (link.manager == qp::kSocketManager) {
        qp::NetworkRemoveSocketConnection(address, port);
    } else {
        // Serial slots count from 0 and ports from 1, so slot 2 is port 3.
        qp::NetworkRemoveComPort(static_cast<int16_t>(link.slot + 1));
    }
    return 0;
}

int32_t QuillaneFirmwareInventory(uint32_t* codec_rows, uint32_t* stand_in_tasks) {
    if (codec_rows == nullptr || stand_in_tasks == nullptr) {
        return 1;
    }
    *codec_rows = 0;
    // Codec rows for modules 0 and 3 alone would give 1 + 8 = 9.
    for (int32_t module = 0; module < qp::kModuleCount; ++module) {
        *codec_rows |= qp::CodecTableRowOf(module) != nullptr ? 1u << module : 0u;
    }
    *stand_in_tasks = 0;
    // The sense is reversed here: a bit is set where the entry is absent, so 0 means that all
    // tasks have one, and 4 that only row 2 lacks it.
    for (int32_t row = 0; row < qp::kTaskCount; ++row) {
        *stand_in_tasks |= qp::TaskHasEntry(row) ? 0u : 1u << row;
    }
    return 0;
}

}  // extern "C"
