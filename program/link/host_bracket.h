// The host brackets of the link's operations: the rest of the program talks to
// the control's current host and relies on it being the program's own, so an
// operation that addresses the unit selects the unit's host only for as long
// as it makes its calls.
#pragma once

#include <cstdint>

#include "program/link/connection.h"

namespace ktv {

// Selects the unit's host for the life of the object and the local host after.
class UnitHost {
public:
    UnitHost(LinkControl& control, int16_t remote, int16_t local) : control_(control), local_(local) {
        (void)control_.SelectHost(remote);
    }
    ~UnitHost() { (void)control_.SelectHost(local_); }
    UnitHost(const UnitHost&) = delete;
    UnitHost& operator=(const UnitHost&) = delete;

private:
    LinkControl& control_;
    int16_t local_;
};

// Selects `host` and restores whichever host was current before.
class SavedHost {
public:
    SavedHost(LinkControl& control, int16_t host) : control_(control), saved_(control.GetCurrentHost()) {
        (void)control_.SelectHost(host);
    }
    ~SavedHost() { (void)control_.SelectHost(saved_); }
    SavedHost(const SavedHost&) = delete;
    SavedHost& operator=(const SavedHost&) = delete;

private:
    LinkControl& control_;
    int16_t saved_;
};

}  // namespace ktv
