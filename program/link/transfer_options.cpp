/*
 * Keeps a lower and an upper bound per kind that limit each other, and turns them into the 0-based
 * first and last index of a transfer. The first Form_Activate goes through Form_Load, which opens
 * the bounds to the unit's limits; later ones keep the values. LoadChoices and StoreChoices touch
 * only the option of a kind, not its bounds.
 */
#include "program/link/transfer_options.h"

namespace ktv {

void TransferOptions::Changed(Kind kind) {
    KindState& k = (*this)[kind];
    k.upper.Min = k.lower.Value;
    k.lower.Max = k.upper.Value;
}

void TransferOptions::Form_Activate(const KindLimits& limits) {
    if (!loaded_) {
        Form_Load(limits);
        return;
    }
    for (const Kind kind : {kWaypoints, kRoutes, kTrails}) {
        (*this)[kind].lower.Min = 1;
    }
    (*this)[kWaypoints].upper.Max = limits.waypoints;
    (*this)[kRoutes].upper.Max = limits.routes;
    (*this)[kTrails].upper.Max = limits.trails;
    (*this)[kIcons].upper.Max = limits.icons;
    for (const Kind kind : {kWaypoints, kRoutes, kTrails, kIcons}) {
        Changed(kind);
    }
}

void TransferOptions::Form_Load(const KindLimits& limits) {
    // Set before the call below: Form_Activate comes back here while the flag is clear, so the two
    // would call each other without end.
    loaded_ = true;
    Form_Activate(limits);
    for (const Kind kind : {kWaypoints, kRoutes, kTrails, kIcons}) {
        KindState& k = (*this)[kind];
        k.lower.Value = k.lower.Min;
        Changed(kind);
        k.upper.Value = k.upper.Max;
        Changed(kind);
    }
}

int16_t TransferOptions::First(Kind kind) const {
    if (kind == kIcons) {
        return 0;
    }
    const KindState& k = (*this)[kind];
    // The bounds count from 1, the result from 0: a Range of 3 to 7 gives 2 here and 6 from Last.
    return k.option == KindOption::Range ? static_cast<int16_t>(k.lower.Value - 1) : int16_t{0};
}

int16_t TransferOptions::Last(Kind kind) const {
    const KindState& k = (*this)[kind];
    return k.option == KindOption::None ? int16_t{-1} : static_cast<int16_t>(k.upper.Value - 1);
}

TransferChecks LoadChoices(const TransferOptions& options) {
    TransferChecks checks;
    // The boxes stand in the order of the Kind values, so the index serves as both.
    for (size_t i = 0; i < 4; ++i) {
        checks.checked[i] = options[static_cast<TransferOptions::Kind>(i)].option == KindOption::All;
    }
    return checks;
}

void StoreChoices(const TransferChecks& checks, TransferOptions& options) {
    for (size_t i = 0; i < 4; ++i) {
        options[static_cast<TransferOptions::Kind>(i)].option = KindOption::None;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (checks.checked[i]) {
            options[static_cast<TransferOptions::Kind>(i)].option = KindOption::All;
        }
    }
}

}  // namespace ktv
