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
