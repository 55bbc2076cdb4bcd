// Functions of a shared library bound by library and export name at their first
// call, the way the program reaches the line-drawing and map-cutting libraries
// and the atlas binder. A library, once loaded, stays loaded for the life of the
// process.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform {

// A library that cannot be loaded, or an export it does not have.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads `library` and returns the address of its export `export_name`. A name
// without a '/' is looked for in the program's own folder first, then where the
// system looks. Throws BindError naming the library and what is missing.
[[nodiscard]] void* BindExport(const std::string& library, const std::string& export_name);

template <typename Signature>
class BoundFunction;

template <typename R, typename... Args>
class BoundFunction<R(Args...)> {
public:
    using Function = R(Args...);

    BoundFunction(std::string library, std::string export_name)
        : library_(std::move(library)), export_name_(std::move(export_name)) {}
    BoundFunction(const BoundFunction&) = delete;
    BoundFunction& operator=(const BoundFunction&) = delete;

    // Binds at the first call; a call that fails to bind throws BindError and
    // the next call tries again.
    R operator()(Args... args) const { return Resolve()(std::forward<Args>(args)...); }

    // Binds now, without calling.
    void Bind() const { (void)Resolve(); }

private:
    Function* Resolve() const {
        Function* function = function_.load(std::memory_order_acquire);
        if (function == nullptr) {
            function = reinterpret_cast<Function*>(BindExport(library_, export_name_));
            function_.store(function, std::memory_order_release);
        }
        return function;
    }

    const std::string library_;
    const std::string export_name_;
    mutable std::atomic<Function*> function_{nullptr};
};

}  // namespace platform
