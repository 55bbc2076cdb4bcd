// Cell strings written and read as plain text in tests.
#pragma once

#include <string>

#include "control/runtime/text/cell_string.h"

namespace qp::testing {

inline CellString S(const char* text) {
    return CellStringFromText(text, -1);
}

inline std::string Text(const CellString& s) {
    return std::string(CellStringToText(s).Get());
}

}  // namespace qp::testing
