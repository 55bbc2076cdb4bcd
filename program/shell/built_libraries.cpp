// The paths are this build's own, given to this unit alone (its compile
// definitions in CMakeLists.txt): a clone of the tree in another folder
// compiles this small unit again and finds every other in the compiler cache.
#include "program/shell/built_libraries.h"

namespace ktv {

const char* BuiltControlLibrary() {
    return KTV_QUILLANE_LIBRARY;
}

const char* BuiltBorderLibrary() {
    return KTV_CARVEL_LIBRARY;
}

const char* BuiltLineLibrary() {
#ifdef KTV_PENDROW_LIBRARY
    return KTV_PENDROW_LIBRARY;
#else
    return "";
#endif
}

}  // namespace ktv
