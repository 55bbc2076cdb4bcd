// Loading a self-registering module the way a host program loads a control: the
// shared library is opened, its load entry run, its class factory asked for
// objects, and at the end its unload entry run before it is closed.
//
// A module exports, with C linkage:
//   int32_t DllMain(void* module, uint32_t reason, void* reserved)   reason DLL_PROCESS_ATTACH or _DETACH
//   HResult DllGetClassObject(const char* clsid, const char* iid, void** out)
//   HResult DllCanUnloadNow()                                      S_OK when nothing of it is in use
//   HResult DllRegisterServer(), HResult DllUnregisterServer()      into the registration store
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"

namespace platform {

inline constexpr uint32_t DLL_PROCESS_DETACH = 0;
inline constexpr uint32_t DLL_PROCESS_ATTACH = 1;

// Keys of the registration store.
[[nodiscard]] std::string ProgIdKey(std::string_view prog_id);                          // -> class id
[[nodiscard]] std::string ClassServerKey(std::string_view class_id);                    // -> library path
[[nodiscard]] std::string ClassNameKey(std::string_view class_id);                      // -> the class's name
[[nodiscard]] std::string TypeLibKey(std::string_view guid, std::string_view version);  // -> library path

class AutomationModule {
public:
    // Opens the library and runs its load entry; null with `error` set when the
    // library, one of its entries, or its load entry fails.
    [[nodiscard]] static std::unique_ptr<AutomationModule> Load(const std::string& path, std::string& error);
    // Runs the unload entry and closes the library. The library's code stays
    // mapped, so that nothing a module left behind can run into unmapped code.
    ~AutomationModule();
    AutomationModule(const AutomationModule&) = delete;
    AutomationModule& operator=(const AutomationModule&) = delete;

    [[nodiscard]] HResult GetClassObject(std::string_view class_id, std::string_view iid, void** out) const;
    [[nodiscard]] HResult CanUnloadNow() const;
    [[nodiscard]] HResult RegisterServer() const;
    [[nodiscard]] HResult UnregisterServer() const;
    // Creates an object of the class through the module's class factory.
    [[nodiscard]] HResult CreateInstance(std::string_view class_id, std::string_view iid, void** out) const;

private:
    AutomationModule() = default;

    void* handle_ = nullptr;
    int32_t (*main_)(void*, uint32_t, void*) = nullptr;
    HResult (*get_class_object_)(const char*, const char*, void**) = nullptr;
    HResult (*can_unload_now_)() = nullptr;
    HResult (*register_server_)() = nullptr;
    HResult (*unregister_server_)() = nullptr;
};

// Finds the library registered for the programmatic identifier in the store at
// its default path and loads it; null with `error` set when it cannot. The
// class id goes to `class_id`.
[[nodiscard]] std::unique_ptr<AutomationModule> LoadModuleForProgId(std::string_view prog_id, std::string& class_id,
                                                                    std::string& error);

}  // namespace platform
