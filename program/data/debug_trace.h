// The program's trace of start-up and shutdown steps and of failures that
// nobody can be told of where they happen.
#pragma once

#include <string_view>

namespace ktv {

// The program's trace: start-up and shutdown steps and the reasons of
// failures that the user is only told of in a word ("Error saving file.").
// Each text is one line on the standard error, after "ktv6: ", with control
// characters shown as '?' (a text may hold a file's name).
void DebugTrace(std::string_view text);

}  // namespace ktv
