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
#ifdef QP_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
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

// Tells the thread sanitizer that the mutex at `mutex` has ended, from the
// destructor of what holds it. A std::mutex or std::recursive_mutex ends
// without a call that the sanitizer sees, and the control's objects live in
// its counted heap, which gives their memory out again without the system's
// allocator: the sanitizer would take a later mutex at the same address for
// the one that ended, and join their lock orders into cycles that no code
// has. Nothing without the thread sanitizer.
inline void MutexGone(void* mutex) {
#ifdef QP_THREAD_SANITIZER
    __tsan_mutex_destroy(mutex, 0);
#else
    static_cast<void>(mutex);
#endif
}

}  // namespace platform
