// Where this build put the libraries that the program loads, for a program
// started from the build (./run, the tests) rather than from a folder where
// they lie beside it; empty for a library that this build does not make.
#pragma once

namespace ktv {

const char* BuiltControlLibrary();
const char* BuiltBorderLibrary();
const char* BuiltLineLibrary();

}  // namespace ktv
