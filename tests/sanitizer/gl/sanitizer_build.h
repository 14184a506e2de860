#pragma once

// Which sanitizer the test program is built with: GCC says it with __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__, clang with __has_feature.

#if defined(__has_feature)
#define DODADAR_HAS_FEATURE(feature) __has_feature(feature)
#else
#define DODADAR_HAS_FEATURE(feature) 0
#endif

namespace sanitizertest {

#if defined(__SANITIZE_ADDRESS__) || DODADAR_HAS_FEATURE(address_sanitizer)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__) || DODADAR_HAS_FEATURE(thread_sanitizer)
inline constexpr bool thread_sanitizer = true;
#else
inline constexpr bool thread_sanitizer = false;
#endif

} // namespace sanitizertest

#undef DODADAR_HAS_FEATURE
