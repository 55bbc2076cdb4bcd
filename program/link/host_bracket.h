// The host brackets of the link's operations: the rest of the program talks to
// the control's current host and relies on it being the program's own, so an
// operation that addresses the unit selects the unit's host only for as long
// as it makes its calls.
#pragma once

#include <cstdint>

#include "program/link/connection.h"

namespace ktv {

// Selects the unit's host for the life of the object and the local host after.
// A host that is gone cannot be selected: the control's current host stays
// the program's own, and a call meant for the unit would reach that.
class UnitHost {
public:
    UnitHost(LinkControl& control, int16_t remote, int16_t local)
        : control_(control), local_(local), selected_(control_.SelectHost(remote) == remote) {}
    // The program's own host is there as long as the control is: selecting
    // it again cannot fail.
    ~UnitHost() { (void)control_.SelectHost(local_); }
    // Whether the unit's host is the current one.
    [[nodiscard]] bool Selected() const { return selected_; }
    UnitHost(const UnitHost&) = delete;
    UnitHost& operator=(const UnitHost&) = delete;

private:
    LinkControl& control_;
    int16_t local_;
    bool selected_;
};

// Selects `host` and restores whichever host was current before. A host that
// is gone cannot be selected (see UnitHost).
class SavedHost {
public:
    SavedHost(LinkControl& control, int16_t host)
        : control_(control), saved_(control.GetCurrentHost()), selected_(control_.SelectHost(host) == host) {}
    // Whether `host` is the current one.
    [[nodiscard]] bool Selected() const { return selected_; }
    ~SavedHost() { (void)control_.SelectHost(saved_); }
    SavedHost(const SavedHost&) = delete;
    SavedHost& operator=(const SavedHost&) = delete;

private:
    LinkControl& control_;
    int16_t saved_;
    bool selected_;
};

}  // namespace ktv
