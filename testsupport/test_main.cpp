// The main of every test program that needs no main of its own: the tests
// run in folders of their own.
#include <gtest/gtest.h>

#include "testsupport/own_folders.h"

int main(int argc, char** argv) {
    testsupport::TestProgramFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
