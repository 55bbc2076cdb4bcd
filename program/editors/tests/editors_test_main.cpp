// Forms need one QApplication for the whole test program; it goes, and every
// thread with it, before the program ends.
#include <gtest/gtest.h>

#include <QApplication>

#include "testsupport/program_end.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return testsupport::EndTestProgram(result);
}
