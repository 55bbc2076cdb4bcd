/*
 * Turns a programmatic identifier into a running module: the registration store gives the class
 * id, then the library path, and the library is opened, its entries resolved and its load entry
 * run. Objects then come from the module's class factory. The destructor undoes this in reverse,
 * and a non-null main_ tells it that the unload entry is owed.
 */
#include "platform/automation/automation_module.h"

#include <dlfcn.h>

#include "platform/automation/registration_store.h"

namespace platform {
namespace {

// F is deduced from the member passed as `out`, so that member's declared signature is what the
// symbol gets cast to; dlsym itself checks only the name.
template <typename F>
bool Find(void* handle, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(dlsym(handle, name));
    if (out == nullptr) {
        error = std::string("no entry ") + name;
        return false;
    }
    return true;
}

}  // namespace

std::string ProgIdKey(std::string_view prog_id) {
    return "ProgID:" + std::string(prog_id);
}
std::string ClassServerKey(std::string_view class_id) {
    return "CLSID:" + std::string(class_id) + ":InprocServer32";
}
std::string ClassNameKey(std::string_view class_id) {
    return "CLSID:" + std::string(class_id);
}
std::string TypeLibKey(std::string_view guid, std::string_view version) {
    return "TypeLib:" + std::string(guid) + ":" + std::string(version);
}

std::unique_ptr<AutomationModule> AutomationModule::Load(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here rather than at a later call, and RTLD_LOCAL
    // keeps the entries, named alike in each module, out of other libraries' symbol lookup.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot open " + path;
        return nullptr;
    }
    // From here on the destructor closes the handle on each early return.
    std::unique_ptr<AutomationModule> m(new AutomationModule);
    m->handle_ = handle;
    if (!Find(handle, "DllMain", m->main_, error) || !Find(handle, "DllGetClassObject", m->get_class_object_, error) ||
        !Find(handle, "DllCanUnloadNow", m->can_unload_now_, error) ||
        !Find(handle, "DllRegisterServer", m->register_server_, error) ||
        !Find(handle, "DllUnregisterServer", m->unregister_server_, error)) {
        // The load entry has not run, so the destructor must close the library without calling the
        // unload entry.
        m->main_ = nullptr;
        return nullptr;
    }
    if (m->main_(handle, DLL_PROCESS_ATTACH, nullptr) == 0) {
        error = "the module refused to load";
        m->main_ = nullptr;
        return nullptr;
    }
    return m;
}

AutomationModule::~AutomationModule() {
    if (main_ != nullptr) {
        (void)main_(handle_, DLL_PROCESS_DETACH, nullptr);
    }
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

HResult AutomationModule::GetClassObject(std::string_view class_id, std::string_view iid, void** out) const {
    if (out == nullptr) {
        return E_POINTER;
    }
    // A string_view need not end in a null byte, so both ids are copied; the temporaries last
    // until the call returns.
    return get_class_object_(std::string(class_id).c_str(), std::string(iid).c_str(), out);
}

HResult AutomationModule::CanUnloadNow() const {
    return can_unload_now_();
}
HResult AutomationModule::RegisterServer() const {
    return register_server_();
}
HResult AutomationModule::UnregisterServer() const {
    return unregister_server_();
}

HResult AutomationModule::CreateInstance(std::string_view class_id, std::string_view iid, void** out) const {
    ComPtr<IClassFactory> factory;
    const HResult r = GetClassObject(class_id, IID_IClassFactory, factory.Out());
    if (!Succeeded(r)) {
        return r;
    }
    return factory->CreateInstance(iid, out);
}

std::unique_ptr<AutomationModule> LoadModuleForProgId(std::string_view prog_id, std::string& class_id,
                                                      std::string& error) {
    RegistrationStore store;
    if (!store.Load()) {
        error = "cannot read the registration store";
        return nullptr;
    }
    const std::optional<std::string> id = store.Get(ProgIdKey(prog_id));
    const std::optional<std::string> path = id ? store.Get(ClassServerKey(*id)) : std::nullopt;
    if (!path) {
        error = "not registered: " + std::string(prog_id);
        return nullptr;
    }
    // Set before loading, so the caller has the class id even when Load fails.
    class_id = *id;
    return AutomationModule::Load(*path, error);
}

}  // namespace platform
