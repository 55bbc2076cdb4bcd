// Texts across the automation boundary: the escaped 8-bit form of a cell
// string, whose "|" digit "|" sequences select character sets, is the platform
// string's own bytes in the system's single-byte code page, so it crosses
// unchanged both ways.
#include "control/automation/method_template.h"

namespace qp {

CellString CellStringFromBSTR(const platform::BString& text) {
    return CellStringFromText(text.c_str(), -1);
}

void CellStringToBSTR(const CellString& s, platform::BString* out) {
    const CountedPtr<char> text = CellStringToText(s);
    *out = text ? platform::BString(text.Get()) : platform::BString();
}

}  // namespace qp
