// The dispatcher and the events of the control's automation interface, made
// from the declaration rows: the method table that Invoke searches by dispatch
// identifier or name, the argument conversions between VARIANTs and the typed
// parameters, one tag type per event, and the typed event sink.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "control/automation/quillane_interface.h"

namespace qp {
namespace automation_detail {

using platform::DispId;
using platform::HResult;

// One argument for a parameter of type T: S_OK with the value in `out`, or the
// dispatch error of the mismatch.
template <typename T>
struct Arg;

// A by-value argument may also come by reference, as containers pass variables.
inline const Variant& Deref(const Variant& v) {
    const Variant* inner = v.RefVariantPtr();
    return inner != nullptr ? *inner : v;
}

inline HResult CoerceResult(bool ok, bool overflow) {
    return ok ? platform::S_OK : overflow ? platform::DISP_E_OVERFLOW : platform::DISP_E_TYPEMISMATCH;
}

// A value that a variable of its own type passed by reference gives directly,
// and any other variant by coercion.
template <typename T, T* (Variant::*Ref)() const, bool (Variant::*Coerce)(T&, bool*) const>
struct CoercedArg {
    static HResult From(Variant& v, T& out) {
        if (const T* p = (Deref(v).*Ref)()) {
            out = *p;
            return platform::S_OK;
        }
        bool overflow = false;
        const bool ok = (Deref(v).*Coerce)(out, &overflow);
        return CoerceResult(ok, overflow);
    }
};
template <>
struct Arg<int16_t> : CoercedArg<int16_t, &Variant::RefI2Ptr, &Variant::ToI2> {};
template <>
struct Arg<int32_t> : CoercedArg<int32_t, &Variant::RefI4Ptr, &Variant::ToI4> {};
template <>
struct Arg<double> : CoercedArg<double, &Variant::RefR8Ptr, &Variant::ToR8> {};
template <>
struct Arg<const BString&> : CoercedArg<BString, &Variant::RefStrPtr, &Variant::ToStr> {};
template <>
struct Arg<const Variant&> {
    static HResult From(Variant& v, Variant& out) {
        out = Deref(v);
        return platform::S_OK;
    }
};
// By reference: the variant must reference storage of exactly the type.
template <typename T, T* (Variant::*Get)() const>
struct RefArg {
    static HResult From(Variant& v, T*& out) {
        out = (v.*Get)();
        return out != nullptr ? platform::S_OK : platform::DISP_E_TYPEMISMATCH;
    }
};
template <>
struct Arg<int16_t*> : RefArg<int16_t, &Variant::RefI2Ptr> {};
template <>
struct Arg<int32_t*> : RefArg<int32_t, &Variant::RefI4Ptr> {};
template <>
struct Arg<double*> : RefArg<double, &Variant::RefR8Ptr> {};
template <>
struct Arg<BString*> : RefArg<BString, &Variant::RefStrPtr> {};
template <>
struct Arg<Variant*> : RefArg<Variant, &Variant::RefVariantPtr> {};

// The storage an argument is converted into.
template <typename T>
using Stored = std::remove_cvref_t<T>;

template <typename R>
Variant ResultVariant(R r) {
    if constexpr (std::is_same_v<R, int16_t>) {
        return Variant::I2(r);
    } else {
        static_assert(std::is_same_v<R, int32_t>, "results are void, short or long");
        return Variant::I4(r);
    }
}

template <typename Member>
struct MethodTraits;
template <typename C, typename R, typename... P>
struct MethodTraits<R (C::*)(P...)> {
    using Result = R;
    using Params = std::tuple<P...>;
    static constexpr size_t kCount = sizeof...(P);
};

template <typename... P, size_t... I>
HResult ConvertArgs([[maybe_unused]] std::span<Variant> args, [[maybe_unused]] std::tuple<Stored<P>...>& values,
                    std::index_sequence<I...>) {
    HResult r = platform::S_OK;
    ((r = platform::Succeeded(r) ? Arg<P>::From(args[I], std::get<I>(values)) : r), ...);
    return r;
}

template <auto Member>
HResult InvokeMember(IQuillane& target, std::span<Variant> args, Variant* result) {
    return []<typename C, typename R, typename... P>(R (C::*member)(P...), IQuillane& t, std::span<Variant> a,
                                                     Variant* out) -> HResult {
        if (a.size() != sizeof...(P)) {
            return platform::DISP_E_BADPARAMCOUNT;
        }
        std::tuple<Stored<P>...> values;
        const HResult r = ConvertArgs<P...>(a, values, std::index_sequence_for<P...>{});
        if (!platform::Succeeded(r)) {
            return r;
        }
        if constexpr (std::is_void_v<R>) {
            std::apply([&](auto&... v) { (t.*member)(v...); }, values);
            if (out != nullptr) {
                *out = Variant();
            }
        } else {
            const R value = std::apply([&](auto&... v) { return (t.*member)(v...); }, values);
            if (out != nullptr) {
                *out = ResultVariant(value);
            }
        }
        return platform::S_OK;
    }(Member, target, args, result);
}

}  // namespace automation_detail

struct QuillaneMethod {
    platform::DispId id;
    std::string_view name;
    platform::HResult (*invoke)(IQuillane& target, std::span<Variant> args, Variant* result);
};

inline constexpr QuillaneMethod kQuillaneMethods[] = {
#define QP_METHOD(id, name, ...) {id, #name, &automation_detail::InvokeMember<&IQuillane::name>},
#include "control/automation/quillane_methods.def"
#undef QP_METHOD
};

// The row of a dispatch identifier or of a name (compared without regard to
// case, as automation names are); null when there is none.
[[nodiscard]] inline const QuillaneMethod* FindQuillaneMethod(platform::DispId id) {
    for (const QuillaneMethod& m : kQuillaneMethods) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}
[[nodiscard]] inline const QuillaneMethod* FindQuillaneMethod(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const QuillaneMethod& m : kQuillaneMethods) {
        if (m.name.size() == name.size() && std::equal(m.name.begin(), m.name.end(), name.begin(),
                                                       [&](char a, char b) { return lower(a) == lower(b); })) {
            return &m;
        }
    }
    return nullptr;
}

// Invoke of the dispatch interface: the member's row, its arguments converted,
// the typed member called.
[[nodiscard]] inline platform::HResult InvokeQuillane(IQuillane& target, platform::DispId id, std::span<Variant> args,
                                                      Variant* result) {
    const QuillaneMethod* m = FindQuillaneMethod(id);
    return m != nullptr ? m->invoke(target, args, result) : platform::DISP_E_MEMBERNOTFOUND;
}

// One tag type per event: QuillaneEvent::NWNewHost and so on, with its dispatch
// identifier and signature.
namespace QuillaneEvent {
#define QP_EVENT(dispid, event_name, ...)               \
    struct event_name {                                 \
        static constexpr platform::DispId kId = dispid; \
        using Signature = __VA_ARGS__;                  \
    };
#include "control/automation/quillane_events.def"
#undef QP_EVENT
}  // namespace QuillaneEvent

namespace automation_detail {

inline Variant EventArg(int16_t v) {
    return Variant::I2(v);
}
inline Variant EventArg(int32_t v) {
    return Variant::I4(v);
}
inline Variant EventArg(double v) {
    return Variant::R8(v);
}
inline Variant EventArg(const BString& v) {
    return Variant::Str(v);
}
inline Variant EventArg(int16_t* v) {
    return Variant::RefI2(v);
}
inline Variant EventArg(int32_t* v) {
    return Variant::RefI4(v);
}
inline Variant EventArg(Variant* v) {
    return Variant::RefVariant(v);
}

template <typename Signature>
struct EventTraits;
template <typename... P>
struct EventTraits<void(P...)> {
    // The event's arguments as variants, each converted from its parameter type.
    static std::array<Variant, sizeof...(P)> Args(std::type_identity_t<P>... values) { return {EventArg(values)...}; }

    // Calls a typed handler with the variants that a sink received.
    template <typename Handler>
    static platform::HResult Call(Handler& handler, std::span<Variant> args) {
        if (args.size() != sizeof...(P)) {
            return platform::DISP_E_BADPARAMCOUNT;
        }
        std::tuple<Stored<P>...> values;
        const platform::HResult r = ConvertArgs<P...>(args, values, std::index_sequence_for<P...>{});
        if (platform::Succeeded(r)) {
            std::apply([&](auto&... v) { handler(v...); }, values);
        }
        return r;
    }
};

}  // namespace automation_detail

// A sink of the control's events with a typed handler per event; events without
// a handler are ignored.
class QuillaneEventSink final : public platform::IEventSink {
public:
    template <typename Event, typename Handler>
    void On(Handler handler) {
        handlers_[Index(Event::kId)] = [h = std::move(handler)](std::span<Variant> args) mutable {
            (void)automation_detail::EventTraits<typename Event::Signature>::Call(h, args);
        };
    }
    void Invoke(platform::DispId id, std::span<Variant> args) override {
        const size_t i = Index(id);
        if (i < handlers_.size() && handlers_[i]) {
            handlers_[i](args);
        }
    }

private:
    static constexpr size_t kMaxDispId = 64;
    static size_t Index(platform::DispId id) {
        return id >= 0 && id < static_cast<platform::DispId>(kMaxDispId) ? static_cast<size_t>(id) : kMaxDispId;
    }
    std::array<std::function<void(std::span<Variant>)>, kMaxDispId> handlers_;
};

}  // namespace qp
