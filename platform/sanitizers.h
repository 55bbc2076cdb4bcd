// Which sanitizer the build runs under, told alike by g++ and clang:
// QP_ADDRESS_SANITIZER and QP_THREAD_SANITIZER are defined to 1 or not at all.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QP_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QP_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QP_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QP_THREAD_SANITIZER 1
#endif
#endif

#ifdef QP_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

// Runs the leak check now rather than when the process exits, where it would
// run after the libraries' own static teardown, with a thread that a library
// ends only then (Qt's desktop-bus thread) still on its way out. A program
// calls this once its own threads have ended; the check runs only this once.
// Nothing without the leak checker.
inline void CheckLeaksNow() {
#ifdef QP_ADDRESS_SANITIZER
    __lsan_do_leak_check();
#endif
}

}  // namespace platform
