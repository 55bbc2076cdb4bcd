/*
 * Makes safe arrays: Create turns the element type into a width in bytes and tests the count and
 * bounds before anything is allocated.
 */
#include "platform/automation/safe_array.h"

namespace platform {

std::unique_ptr<SafeArray> SafeArray::Create(VarType element_type, int32_t lower_bound, int32_t count) {
    int32_t size = 0;
    switch (element_type) {
        case VT_UI1:
            size = 1;
            break;
        case VT_I2:
        case VT_BOOL:
            size = 2;
            break;
        case VT_I4:
            size = 4;
            break;
        case VT_R8:
            size = 8;
            break;
        default:
            return nullptr;
    }
    // The upper bound must stay representable.
    if (count < 0 || count > kMaxElements || static_cast<int64_t>(lower_bound) + count - 1 > INT32_MAX) {
        // With a lower bound of INT32_MAX, a count of 1 passes and 2 does not; the 64-bit sum
        // cannot wrap.
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<SafeArray>(new SafeArray(element_type, size, lower_bound, count));
}

}  // namespace platform
