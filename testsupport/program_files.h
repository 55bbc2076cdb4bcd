// The files a test or benchmark program uses from the build and the tree (the
// built control, a test host, the shipped settings), found from the program's
// own folder. qp_program_files in cmake/QpBuild.cmake defines each one's name
// (QUILLANE_LIBRARY, TEST_UNIT_PROGRAM, SHIPPED_DEFAULT_INI…) as the path of
// the file in this build: its compile command holds only the way there from
// the program's folder, the same in every checkout, so that a clone in another
// folder finds the program's objects in the compiler cache.
#pragma once

namespace testsupport {

// `relative` (a path from the folder of the running program) as an absolute
// path, valid for the life of the program; the same pointer for the same path.
const char* FromProgramFolder(const char* relative);

}  // namespace testsupport
