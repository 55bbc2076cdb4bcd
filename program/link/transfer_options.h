// What a transfer of user data takes, kind by kind: nothing, everything, or a
// range restored from the settings file, with the bounds that follow; and the
// check-box dialog's mapping onto it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ktv {

enum class KindOption { None, All, Range };

// An up-down control's value and limits; the value stays within the limits.
struct UpDown {
    int32_t Value = 0;
    int32_t Min = 0;
    int32_t Max = 10;
    void Set(int32_t value) { Value = value < Min ? Min : value > Max ? Max : value; }
};

// The unit's limits of the four kinds.
struct KindLimits {
    int16_t waypoints = 0;
    int16_t routes = 0;
    int16_t trails = 0;
    int16_t icons = 0;
};

class TransferOptions {
public:
    enum Kind { kWaypoints = 0, kRoutes = 1, kIcons = 2, kTrails = 3 };
    struct KindState {
        KindOption option = KindOption::All;
        UpDown lower;
        UpDown upper;
    };

    // Loading: the limits applied, every range 1 ... the unit's limit.
    void Form_Load(const KindLimits& limits);
    // Re-applies the limits; the values of the last use stay.
    void Form_Activate(const KindLimits& limits);
    // A changed value of a kind's lower or upper bound: each bounds the other.
    void Changed(Kind kind);

    [[nodiscard]] KindState& operator[](Kind kind) { return kinds_[static_cast<size_t>(kind)]; }
    [[nodiscard]] const KindState& operator[](Kind kind) const { return kinds_[static_cast<size_t>(kind)]; }

    // 0-based bounds: None gives 0 ... -1; All gives 0 ... upper - 1.
    [[nodiscard]] int16_t First(Kind kind) const;
    [[nodiscard]] int16_t Last(Kind kind) const;
    [[nodiscard]] int16_t FirstWpt() const { return First(kWaypoints); }
    [[nodiscard]] int16_t FirstRte() const { return First(kRoutes); }
    [[nodiscard]] int16_t FirstTrl() const { return First(kTrails); }
    [[nodiscard]] int16_t FirstIcn() const { return 0; }
    [[nodiscard]] int16_t LastWpt() const { return Last(kWaypoints); }
    [[nodiscard]] int16_t LastRte() const { return Last(kRoutes); }
    [[nodiscard]] int16_t LastIcn() const { return Last(kIcons); }
    [[nodiscard]] int16_t LastTrl() const { return Last(kTrails); }
    [[nodiscard]] bool Loaded() const { return loaded_; }

private:
    std::array<KindState, 4> kinds_{};
    bool loaded_ = false;
};

// The check-box dialog: a checked box is the kind's All, a clear one its None.
struct TransferChecks {
    std::array<bool, 4> checked{};  // waypoints, routes, icons, trails
};
// The boxes as the options stand (Range shows clear).
[[nodiscard]] TransferChecks LoadChoices(const TransferOptions& options);
// Every kind to None, then the checked ones to All.
void StoreChoices(const TransferChecks& checks, TransferOptions& options);

}  // namespace ktv
