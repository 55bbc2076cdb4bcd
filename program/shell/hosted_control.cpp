#include "program/shell/hosted_control.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/automation/registration_store.h"
#include "program/shell/general.h"

namespace ktv {

HostedControl::HostedControl() = default;

HostedControl::~HostedControl() {
    Release();
}

namespace {

// Whether the store names `library` as the control's server: the same file,
// by whatever path.
bool RegisteredAs(const std::string& library) {
    platform::RegistrationStore store;
    if (!store.Load()) {
        return false;
    }
    const std::optional<std::string> id = store.Get(platform::ProgIdKey(qp::kQuillaneProgId));
    const std::optional<std::string> path = id ? store.Get(platform::ClassServerKey(*id)) : std::nullopt;
    if (!path) {
        return false;
    }
    std::error_code ec;
    return *path == library || std::filesystem::equivalent(*path, library, ec);
}

}  // namespace

bool HostedControl::Create(const std::string& library, const std::string& program_path, std::string& error) {
    // The control beside the program is the one it was built with: a
    // registration that another build or checkout left behind names another,
    // so the program registers its own first, as its installer would.
    std::error_code ec;
    if (!library.empty() && std::filesystem::exists(library, ec) && !RegisteredAs(library)) {
        std::unique_ptr<platform::AutomationModule> m = platform::AutomationModule::Load(library, error);
        if (!m) {
            return false;
        }
        if (m->RegisterServer() != platform::S_OK) {
            error = "the control could not be registered";
            return false;
        }
    }
    std::string class_id;
    module_ = platform::LoadModuleForProgId(qp::kQuillaneProgId, class_id, error);
    if (!module_) {
        if (!library.empty() && !std::filesystem::exists(library, ec)) {
            error = library + " is missing";
        }
        return false;
    }
    platform::RegistrationStore store;
    if (store.Load()) {
        library_path_ = store.Get(platform::ClassServerKey(class_id)).value_or("");
    }
    // Before the first control, which starts the firmware that keeps them.
    using SetProgramPath = int32_t (*)(const char*);
    auto set_program_path = reinterpret_cast<SetProgramPath>(LibraryExport("QuillaneSetProgramPath"));
    if (set_program_path == nullptr || set_program_path(program_path.c_str()) != 0) {
        error = "the control cannot keep its files beside " + program_path;
        Release();
        return false;
    }
    void* p = nullptr;
    if (module_->CreateInstance(class_id, qp::IID__DQuillane, &p) != platform::S_OK || p == nullptr) {
        error = "the control could not be created";
        Release();
        return false;
    }
    control_ = static_cast<qp::IQuillane*>(p);
    if (control_->Advise(&sink_, cookie_) != platform::S_OK || control_->SetClientSite(&site_) != platform::S_OK) {
        error = "the control did not accept its site";
        Release();
        return false;
    }
    // The first look-up's "not registered" is no error once registered.
    error.clear();
    return true;
}

void* HostedControl::LibraryExport(const char* name) const {
    if (library_path_.empty()) {
        return nullptr;
    }
    // The module is loaded already; this only finds it again for its export.
    void* handle = dlopen(library_path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return nullptr;
    }
    void* function = dlsym(handle, name);
    dlclose(handle);
    return function;
}

bool HostedControl::SetAllowedLinkPeers(const std::string& peers, std::string& error) {
    if (control_ == nullptr) {
        error = "no control is loaded";
        return false;
    }
    using SetPeers = int32_t (*)(const char*);
    auto set = reinterpret_cast<SetPeers>(LibraryExport("QuillaneSetAllowedLinkPeers"));
    const int32_t status = set != nullptr ? set(peers.c_str()) : -1;
    if (status != 0) {
        error = set == nullptr ? "the control cannot limit its link peers" : "malformed link peers: " + peers;
        return false;
    }
    return true;
}

bool HostedControl::StartListening(uint16_t port, std::string& error, int32_t* code) {
    if (code != nullptr) {
        *code = 0;
    }
    if (control_ == nullptr) {
        error = "no control is loaded";
        return false;
    }
    // The port travels as the method's 16-bit integer, bit for bit.
    control_->NetworkStartListening(static_cast<int16_t>(port));
    using ListenError = int32_t (*)();
    auto listen_error = reinterpret_cast<ListenError>(LibraryExport("QuillaneLinkListenError"));
    if (listen_error == nullptr) {
        error = "the control cannot say whether it listens";
        return false;
    }
    if (const int32_t failed = listen_error(); failed != 0) {
        error = "port " + std::to_string(port) + " cannot be listened on: " + std::strerror(failed);
        if (code != nullptr) {
            *code = failed;
        }
        return false;
    }
    return true;
}

uint32_t HostedControl::LinksRefused() const {
    using Refused = uint32_t (*)();
    auto refused = reinterpret_cast<Refused>(LibraryExport("QuillaneLinksRefused"));
    return control_ != nullptr && refused != nullptr ? refused() : 0;
}

void HostedControl::Release() {
    if (control_ != nullptr) {
        if (!platform::Succeeded(control_->Unadvise(cookie_))) {
            // The sink was not connected (any more): the control sends it
            // nothing either way once it is released.
            DebugTrace("The control's events were not connected at its release");
        }
        control_->Release();
        control_ = nullptr;
    }
    module_.reset();
    library_path_.clear();
}

}  // namespace ktv
