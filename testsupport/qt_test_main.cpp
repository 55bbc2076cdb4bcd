// The main of the test programs of forms: one QApplication for the whole test
// program, in folders of its own; the application goes, and every thread with
// it, before the program ends.
#include <gtest/gtest.h>

#include <QApplication>

#include "testsupport/own_folders.h"
#include "testsupport/program_end.h"

int main(int argc, char** argv) {
    testsupport::TestProgramFolders folders;
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        // Tests close main windows: that must not end the modal loops of the
        // tests after them.
        QApplication::setQuitOnLastWindowClosed(false);
        result = RUN_ALL_TESTS();
    }
    return testsupport::EndTestProgram(result);
}
