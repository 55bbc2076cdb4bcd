// What tests make of variants that the program never makes: a reference to
// the caller's string, as a container passes a string it wants back.
#pragma once

#include "platform/automation/variant.h"

namespace platform {

struct VariantProbe {
    // The string must outlive the variant's use.
    [[nodiscard]] static Variant RefStr(BString* p) { return Variant::MakeRef(VT_BYREF | VT_BSTR, p); }
};

}  // namespace platform
