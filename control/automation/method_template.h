// What every client-calling method of the control shares: the automation
// arguments turned into the client's values, one call on a client built for the
// call on the selected host, every out-parameter written back whatever the
// status, and a catch-all at the automation boundary that answers the method's
// own trap status.
#pragma once

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "control/runtime/messaging/message_address.h"
#include "control/runtime/text/cell_string.h"
#include "platform/automation/automation_string.h"

namespace qp {

// The status a long method answers when a failure escapes its body: one value
// per method, from its dispatch identifier, so that no two methods share one
// and none meets a kernel result or a module's own codes. The standard
// identifiers are negative (the About box's is -552); they count on from
// above every positive one.
inline constexpr int32_t kTrapStatusBase = 100000;
inline constexpr int32_t kTrapStatusStandardBase = kTrapStatusBase + 1000;
[[nodiscard]] constexpr int32_t TrapStatusOf(int32_t dispid) {
    return dispid >= 0 ? kTrapStatusBase + dispid : kTrapStatusStandardBase - dispid;
}

// A text argument in its escaped 8-bit form, read up to its terminating zero.
[[nodiscard]] CellString CellStringFromBSTR(const platform::BString& text);
// A text out-parameter: the escaped 8-bit form of s replaces what out held.
void CellStringToBSTR(const CellString& s, platform::BString* out);

namespace method_detail {

// One argument of the automation side paired with one parameter of the client
// call. By value: the client's value converted from the argument. By reference:
// the client's value starts as the caller's (so that what a failed call keeps
// is the caller's) and is written back after the call.
template <typename Automation, typename Client>
struct Slot;

// A short that the client takes as a byte is a flag: any non-zero value is 1.
template <typename A, typename C>
constexpr C FromAutomation(A a) {
    if constexpr (std::is_same_v<C, uint8_t>) {
        return a != 0 ? uint8_t{1} : uint8_t{0};
    } else {
        return static_cast<C>(a);
    }
}

// A number that the call takes by value or by constant reference.
template <typename C>
concept TakenNumber = std::is_arithmetic_v<std::remove_cvref_t<C>> &&
                      (!std::is_reference_v<C> || std::is_const_v<std::remove_reference_t<C>>);

template <typename C>
    requires TakenNumber<C>
struct Slot<int16_t, C> {
    using V = std::remove_cvref_t<C>;
    explicit Slot(int16_t a) : value(FromAutomation<int16_t, V>(a)) {}
    V& Arg() { return value; }
    void WriteBack() {}
    V value;
};
template <typename C>
    requires TakenNumber<C>
struct Slot<int32_t, C> {
    using V = std::remove_cvref_t<C>;
    explicit Slot(int32_t a) : value(static_cast<V>(a)) {}
    V& Arg() { return value; }
    void WriteBack() {}
    V value;
};
template <>
struct Slot<platform::BString, const CellString&> {
    explicit Slot(const platform::BString& a) : value(CellStringFromBSTR(a)) {}
    CellString& Arg() { return value; }
    void WriteBack() {}
    CellString value;
};

// A flag out-parameter is 0 or 1, never the -1 of an automation Boolean.
template <typename C>
    requires std::is_arithmetic_v<C>
struct Slot<int16_t*, C&> {
    explicit Slot(int16_t* a) : out(a), value(static_cast<C>(*a)) {}
    C& Arg() { return value; }
    void WriteBack() {
        if constexpr (std::is_same_v<C, uint8_t>) {
            *out = value != 0 ? int16_t{1} : int16_t{0};
        } else {
            *out = static_cast<int16_t>(value);
        }
    }
    int16_t* out;
    C value;
};
template <typename C>
    requires std::is_arithmetic_v<C>
struct Slot<int32_t*, C&> {
    explicit Slot(int32_t* a) : out(a), value(static_cast<C>(*a)) {}
    C& Arg() { return value; }
    void WriteBack() { *out = static_cast<int32_t>(value); }
    int32_t* out;
    C value;
};
// A reading out: the client's value widened exactly. The caller's value is not
// passed in (a double need not fit the client's width); every such result the
// client gives is written, on failure its failure value.
template <typename C>
    requires std::is_floating_point_v<C>
struct Slot<double*, C&> {
    explicit Slot(double* a) : out(a) {}
    C& Arg() { return value; }
    void WriteBack() { *out = static_cast<double>(value); }
    double* out;
    C value{};
};
template <>
struct Slot<platform::BString*, CellString&> {
    explicit Slot(platform::BString* a) : out(a) {}
    CellString& Arg() { return value; }
    void WriteBack() { CellStringToBSTR(value, out); }
    platform::BString* out;
    CellString value;
};

template <typename R, typename Client, typename... C, typename... A, size_t... I>
R CallWithSlots(Client& client, R (Client::*call)(C...), std::index_sequence<I...>, A&&... args) {
    std::tuple<Slot<std::remove_cvref_t<A>, C>...> slots(args...);
    if constexpr (std::is_void_v<R>) {
        (client.*call)(std::get<I>(slots).Arg()...);
        (std::get<I>(slots).WriteBack(), ...);
    } else {
        const R status = (client.*call)(std::get<I>(slots).Arg()...);
        (std::get<I>(slots).WriteBack(), ...);
        return status;
    }
}

}  // namespace method_detail

// A long method's body under the catch-all: its status, or trap when a failure
// escapes.
template <typename Body>
[[nodiscard]] int32_t RunTrapped(int32_t trap, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return trap;
    }
}
// A void method's body under the catch-all: a failure that escapes ends the
// method normally, after on_fault.
template <typename Body, typename OnFault>
void RunTrappedVoid(Body&& body, OnFault&& on_fault) noexcept {
    try {
        body();
    } catch (...) {
        on_fault();
    }
}

// The method template with a Client of the selected host and exactly one call,
// each automation argument paired with the call's parameter at the same place:
// the client lives for the call, the outs are written back whatever the status,
// and a long method answers the call's status (void methods drop it). Host is
// what the client is built from: the selected host's address, or its host part.
template <typename Client, typename Host, typename R, typename... C, typename... A>
R CallClient(const Host& host, R (Client::*call)(C...), A&&... args) {
    static_assert(sizeof...(C) == sizeof...(A), "one automation argument per parameter of the call");
    Client client(host);
    return method_detail::CallWithSlots(client, call, std::index_sequence_for<A...>{}, std::forward<A>(args)...);
}

}  // namespace qp
