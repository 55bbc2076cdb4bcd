/*
 * Makes, copies and converts variants, each a type tag in vt_ with one field per kind of value.
 * The factories set the tag together with its matching field and leave the other fields at their
 * defaults. ToI2 and ToI4 go through NarrowTo, which has ToWhole bring the value to 64 bits and
 * then checks the target's range. ToR8 and ToStr switch on the tag themselves. Failures are told
 * by the return value, with overflow as an optional detail.
 */
#include "platform/automation/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace platform {
namespace {

std::unique_ptr<SafeArray> CopyArray(const SafeArray* a) {
    if (a == nullptr) {
        return nullptr;
    }
    std::unique_ptr<SafeArray> copy = SafeArray::Create(a->ElementType(), a->LowerBound(), a->Count());
    // An empty array skips memcpy, whose pointers must be valid even for a length of zero.
    if (copy && a->ByteSize() != 0) {
        std::memcpy(copy->Data(), a->Data(), a->ByteSize());
    }
    return copy;
}

// Numbers convert rounding half to even, as automation coercion does.
bool ToWhole(const Variant& v, int64_t& out, bool& ok_type) {
    // When the result is false, ok_type tells why: true means that the value does not fit, false
    // that the type or text cannot convert.
    ok_type = true;
    switch (v.Type()) {
        case VT_I2:
            out = v.I2Value();
            return true;
        case VT_I4:
            out = v.I4Value();
            return true;
        case VT_R8: {
            // In the default rounding mode nearbyint takes 2.5 to 2 and 3.5 to 4.
            const double r = std::nearbyint(v.R8Value());
            // The limits lie just inside the int64_t range, so the cast below is defined. NaN and
            // infinities also leave here with ok_type true and count as overflow.
            if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18) {
                return false;
            }
            out = static_cast<int64_t>(r);
            return true;
        }
        case VT_BSTR: {
            const BString& s = v.StrValue();
            const char* first = s.data();
            const char* last = s.data() + s.size();
            // from_chars does not skip leading blanks itself.
            while (first != last && *first == ' ') {
                ++first;
            }
            const auto [end, ec] = std::from_chars(first, last, out);
            if (ec == std::errc::result_out_of_range) {
                return false;
            }
            // The digits must reach the end of the text, so "12x" is a type mismatch although
            // from_chars has already stored 12 in out.
            ok_type = ec == std::errc{} && end == last;
            return ok_type;
        }
        default:
            ok_type = false;
            return false;
    }
}

// Writes out only on success, but sets a given overflow flag either way. A VT_I4 of 40000 asked
// for as int16_t exceeds 32767, so it returns false with overflow true.
template <typename T>
bool NarrowTo(const Variant& v, T& out, bool* overflow) {
    int64_t whole = 0;
    bool ok_type = false;
    const bool got = ToWhole(v, whole, ok_type);
    if (overflow != nullptr) {
        *overflow = ok_type && (!got || whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max());
    }
    if (!got || whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max()) {
        return false;
    }
    out = static_cast<T>(whole);
    return true;
}

}  // namespace

Variant::Variant(const Variant& other)
    : vt_(other.vt_),
      i2_(other.i2_),
      i4_(other.i4_),
      r8_(other.r8_),
      str_(other.str_),
      array_(CopyArray(other.array_.get())),
      ref_(other.ref_) {}

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        // The copy is complete before this object changes, so an exception while copying leaves
        // the old value in place.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The caller must pass the field that belongs to vt, since nothing here checks the pair.
template <typename T, typename V>
Variant Variant::MakeValue(uint16_t vt, T Variant::*field, V&& value) {
    Variant v;
    v.vt_ = vt;
    v.*field = std::forward<V>(value);
    return v;
}

Variant Variant::I2(int16_t value) {
    return MakeValue(VT_I2, &Variant::i2_, value);
}
Variant Variant::I4(int32_t value) {
    return MakeValue(VT_I4, &Variant::i4_, value);
}
Variant Variant::R8(double value) {
    return MakeValue(VT_R8, &Variant::r8_, value);
}
Variant Variant::Str(BString value) {
    return MakeValue(VT_BSTR, &Variant::str_, std::move(value));
}
Variant Variant::Array(std::unique_ptr<SafeArray> array) {
    Variant v;
    if (array) {
        // The element type is read before the move empties the pointer. An array of VT_I2 gets the
        // tag 0x2002.
        v.vt_ = static_cast<uint16_t>(VT_ARRAY | array->ElementType());
        v.array_ = std::move(array);
    }
    return v;
}

Variant Variant::RefI2(int16_t* p) {
    return MakeRef(VT_BYREF | VT_I2, p);
}
Variant Variant::RefI4(int32_t* p) {
    return MakeRef(VT_BYREF | VT_I4, p);
}
Variant Variant::RefVariant(Variant* p) {
    return MakeRef(VT_BYREF | VT_VARIANT, p);
}

// The void pointer forgets its type, so vt is the only record of it. The Ref...Ptr accessors
// compare the full tag before they cast back.
Variant Variant::MakeRef(uint16_t vt, void* p) {
    Variant v;
    v.vt_ = vt;
    v.ref_ = p;
    return v;
}

bool Variant::ToI2(int16_t& out, bool* overflow) const {
    return NarrowTo(*this, out, overflow);
}
bool Variant::ToI4(int32_t& out, bool* overflow) const {
    return NarrowTo(*this, out, overflow);
}

bool Variant::ToR8(double& out, bool* overflow) const {
    if (overflow != nullptr) {
        *overflow = false;
    }
    switch (vt_) {
        case VT_R8:
            out = r8_;
            return true;
        case VT_I2:
            out = i2_;
            return true;
        case VT_I4:
            out = i4_;
            return true;
        case VT_BSTR: {
            double d = 0;
            const auto [end, ec] = std::from_chars(str_.data(), str_.data() + str_.size(), d);
            // Partly numeric text and numbers outside the range of a double both fail here, before
            // out is written.
            if (ec != std::errc{} || end != str_.data() + str_.size()) {
                return false;
            }
            out = d;
            return true;
        }
        default:
            return false;
    }
}

bool Variant::ToStr(BString& out, bool* overflow) const {
    if (overflow != nullptr) {
        *overflow = false;
    }
    switch (vt_) {
        case VT_BSTR:
            out = str_;
            return true;
        case VT_I2:
            out = std::to_string(i2_);
            return true;
        case VT_I4:
            out = std::to_string(i4_);
            return true;
        case VT_R8: {
            char buffer[32];
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, which fits in 32 characters. It adds no NUL, so the end pointer sets the
            // length.
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, r8_);
            if (ec != std::errc{}) {
                return false;
            }
            out.assign(buffer, end);
            return true;
        }
        default:
            return false;
    }
}
}  // namespace platform
