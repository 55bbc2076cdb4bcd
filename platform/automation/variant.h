// VARIANT: a value of one of the automation types, or a reference to the
// caller's storage of one (VT_BYREF), as methods and events take their
// arguments. Copying a value copies its string or array; copying a reference
// copies the pointer.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/automation/automation_string.h"
#include "platform/automation/safe_array.h"
#include "platform/automation/var_type.h"

namespace platform {

class Variant {
public:
    Variant() = default;
    Variant(const Variant& other);
    Variant& operator=(const Variant& other);
    Variant(Variant&&) noexcept = default;
    Variant& operator=(Variant&&) noexcept = default;
    ~Variant() = default;

    [[nodiscard]] static Variant I2(int16_t value);
    [[nodiscard]] static Variant I4(int32_t value);
    [[nodiscard]] static Variant R8(double value);
    [[nodiscard]] static Variant Str(BString value);
    // An array of the array's element type; null gives the empty variant.
    [[nodiscard]] static Variant Array(std::unique_ptr<SafeArray> array);
    // References to the caller's storage, which must outlive the variant's use.
    [[nodiscard]] static Variant RefI2(int16_t* p);
    [[nodiscard]] static Variant RefI4(int32_t* p);
    [[nodiscard]] static Variant RefVariant(Variant* p);

    [[nodiscard]] uint16_t Type() const { return vt_; }
    [[nodiscard]] bool IsEmpty() const { return vt_ == VT_EMPTY; }

    // The value held (not through a reference) as the asked type, converting
    // between the numeric types and strings the way automation
    // coerces: false when it cannot (DISP_E_TYPEMISMATCH) or the value does not
    // fit (DISP_E_OVERFLOW, see `overflow`).
    [[nodiscard]] bool ToI2(int16_t& out, bool* overflow = nullptr) const;
    [[nodiscard]] bool ToI4(int32_t& out, bool* overflow = nullptr) const;
    // Never an overflow: `overflow` is cleared.
    [[nodiscard]] bool ToR8(double& out, bool* overflow = nullptr) const;
    [[nodiscard]] bool ToStr(BString& out, bool* overflow = nullptr) const;

    // The held array, or null.
    [[nodiscard]] const SafeArray* GetArray() const { return (vt_ & VT_ARRAY) != 0 ? array_.get() : nullptr; }
    [[nodiscard]] SafeArray* GetArray() { return (vt_ & VT_ARRAY) != 0 ? array_.get() : nullptr; }

    // The referenced storage when the variant is a reference of that type.
    [[nodiscard]] int16_t* RefI2Ptr() const {
        return vt_ == (VT_BYREF | VT_I2) ? static_cast<int16_t*>(ref_) : nullptr;
    }
    [[nodiscard]] int32_t* RefI4Ptr() const {
        return vt_ == (VT_BYREF | VT_I4) ? static_cast<int32_t*>(ref_) : nullptr;
    }
    [[nodiscard]] double* RefR8Ptr() const { return vt_ == (VT_BYREF | VT_R8) ? static_cast<double*>(ref_) : nullptr; }
    [[nodiscard]] BString* RefStrPtr() const {
        return vt_ == (VT_BYREF | VT_BSTR) ? static_cast<BString*>(ref_) : nullptr;
    }
    [[nodiscard]] Variant* RefVariantPtr() const {
        return vt_ == (VT_BYREF | VT_VARIANT) ? static_cast<Variant*>(ref_) : nullptr;
    }

    // The plain values; meaningful for their own type only.
    [[nodiscard]] int16_t I2Value() const { return i2_; }
    [[nodiscard]] int32_t I4Value() const { return i4_; }
    [[nodiscard]] double R8Value() const { return r8_; }
    [[nodiscard]] const BString& StrValue() const { return str_; }

private:
    // Tests call methods by name with references to strings, as a container
    // would; nothing in the program does.
    friend struct VariantProbe;

    [[nodiscard]] static Variant MakeRef(uint16_t vt, void* p);
    template <typename T, typename V>
    [[nodiscard]] static Variant MakeValue(uint16_t vt, T Variant::*field, V&& value);

    uint16_t vt_ = VT_EMPTY;
    int16_t i2_ = 0;
    int32_t i4_ = 0;
    double r8_ = 0;
    BString str_;
    std::unique_ptr<SafeArray> array_;
    void* ref_ = nullptr;
};

}  // namespace platform
