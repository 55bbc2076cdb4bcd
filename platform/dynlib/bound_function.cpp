/*
 * Loads a shared library and looks up one of its exports, turning failures into BindError. A name
 * without a slash is tried beside the program before the system's search. Handles are not closed
 * here, so returned addresses stay valid.
 */
#include "platform/dynlib/bound_function.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace platform {
namespace {

std::string ProgramFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

std::string DlError() {
    // dlerror gives null when no error is pending, and a string must not be built from null.
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

void* LoadLibrary(const std::string& library) {
    if (library.find('/') == std::string::npos) {
        const std::string folder = ProgramFolder();
        if (!folder.empty()) {
            const std::string beside = folder + "/" + library;
            // A file that exists beside the program but fails to load raises an error instead of
            // falling back to another copy.
            if (access(beside.c_str(), F_OK) == 0) {
                if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                    return handle;
                }
                throw BindError("Cannot load library '" + beside + "': " + DlError());
            }
        }
    }
    // Reached by names with a slash, and by names not found beside the program.
    if (void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return handle;
    }
    throw BindError("Cannot load library '" + library + "': " + DlError());
}

}  // namespace

void* BindExport(const std::string& library, const std::string& export_name) {
    void* handle = LoadLibrary(library);
    dlerror();
    void* address = dlsym(handle, export_name.c_str());
    if (address == nullptr) {
        throw BindError("Cannot find entry point '" + export_name + "' in library '" + library + "'");
    }
    return address;
}

}  // namespace platform
