// Dispatch identifiers, status results, and the object interfaces that a host
// program and a control speak: reference counting and interface lookup by
// identifier, calls by dispatch identifier, event sinks and the class factory.
// Arguments of Invoke are in declaration order (the first parameter first).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/automation/variant.h"

namespace platform {

using DispId = int32_t;
using HResult = int32_t;

inline constexpr DispId DISPID_UNKNOWN = -1;

inline constexpr HResult S_OK = 0;
inline constexpr HResult S_FALSE = 1;
inline constexpr HResult E_NOTIMPL = static_cast<HResult>(0x80004001u);
inline constexpr HResult E_NOINTERFACE = static_cast<HResult>(0x80004002u);
inline constexpr HResult E_POINTER = static_cast<HResult>(0x80004003u);
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);
inline constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057u);
inline constexpr HResult DISP_E_MEMBERNOTFOUND = static_cast<HResult>(0x80020003u);
inline constexpr HResult DISP_E_TYPEMISMATCH = static_cast<HResult>(0x80020005u);
inline constexpr HResult DISP_E_UNKNOWNNAME = static_cast<HResult>(0x80020006u);
inline constexpr HResult DISP_E_EXCEPTION = static_cast<HResult>(0x80020009u);
inline constexpr HResult DISP_E_OVERFLOW = static_cast<HResult>(0x8002000Au);
inline constexpr HResult DISP_E_BADPARAMCOUNT = static_cast<HResult>(0x8002000Eu);
inline constexpr HResult CLASS_E_CLASSNOTAVAILABLE = static_cast<HResult>(0x80040111u);
inline constexpr HResult CONNECT_E_NOCONNECTION = static_cast<HResult>(0x80040200u);
inline constexpr HResult SELFREG_E_TYPELIB = static_cast<HResult>(0x80040200u);
inline constexpr HResult SELFREG_E_CLASS = static_cast<HResult>(0x80040201u);

[[nodiscard]] constexpr bool Succeeded(HResult r) {
    return r >= 0;
}

// Interface identifiers are GUID texts, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
inline constexpr std::string_view IID_IUnknown = "{00000000-0000-0000-C000-000000000046}";
inline constexpr std::string_view IID_IDispatch = "{00020400-0000-0000-C000-000000000046}";
inline constexpr std::string_view IID_IClassFactory = "{00000001-0000-0000-C000-000000000046}";
inline constexpr std::string_view IID_IOleControl = "{B196B288-BAB4-101A-B69C-00AA00341D07}";

class IUnknown {
public:
    // Fills `out` with an added reference, or null and E_NOINTERFACE.
    virtual HResult QueryInterface(std::string_view iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    // Destroys the object when the last reference goes.
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IDispatch : public IUnknown {
public:
    virtual HResult GetIDsOfNames(std::string_view name, DispId& id) = 0;
    // Calls the member: DISP_E_MEMBERNOTFOUND for an unknown identifier,
    // DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW for arguments
    // that do not fit its parameters; the member's result in `result` when given.
    virtual HResult Invoke(DispId id, std::span<Variant> args, Variant* result) = 0;

protected:
    ~IDispatch() = default;
};

// An event interface implemented by the container: each event arrives as one
// call with its arguments in declaration order; by-reference arguments may be
// written.
class IEventSink {
public:
    virtual void Invoke(DispId id, std::span<Variant> args) = 0;

protected:
    ~IEventSink() = default;
};

class IClassFactory : public IUnknown {
public:
    // A new object; `out` gets the asked interface with one reference.
    virtual HResult CreateInstance(std::string_view iid, void** out) = 0;
    virtual HResult LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Releases what it holds at its end, like the smart pointers of the platform.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    ~ComPtr() { Reset(); }
    void Reset() {
        if (p_ != nullptr) {
            p_->Release();
            p_ = nullptr;
        }
    }
    [[nodiscard]] T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters of QueryInterface and CreateInstance.
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&p_);
    }

private:
    T* p_ = nullptr;
};

}  // namespace platform
