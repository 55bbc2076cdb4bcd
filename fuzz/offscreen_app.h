// The one application of a fuzz process whose target runs windows: on the
// offscreen platform, made on first use and kept to the end of the process,
// so that the libraries' caches stay reachable from it. Included by the one
// source file of such a target.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace qpfuzz {

inline QApplication& OffscreenApp() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace qpfuzz

// The font configuration library keeps its caches once the application stays.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
