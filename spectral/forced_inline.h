// BINSLIDE_HOT_INLINE: how the vector passes mark the butterflies and the
// helpers they are built of. Forced inline where the compiler optimises, so
// that their values stay in registers and each pass is one loop. Unoptimised,
// or under AddressSanitizer, every temporary of an inlined function keeps a
// slot of its own in the caller's frame: a wide group's frame would grow to
// tens of KiB, more than the small stacks the program must also run in.
// There they are ordinary inline functions, which the compiler may call.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BINSLIDE_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BINSLIDE_UNDER_ADDRESS_SANITIZER 1
#endif

// BINSLIDE_HOT_LAMBDA, written after a lambda's parameter list, does the same
// for the lambda's call.
#if defined(__OPTIMIZE__) && !defined(BINSLIDE_UNDER_ADDRESS_SANITIZER)
#define BINSLIDE_HOT_INLINE [[gnu::always_inline]] inline
#define BINSLIDE_HOT_LAMBDA __attribute__((always_inline))
#else
#define BINSLIDE_HOT_INLINE inline
#define BINSLIDE_HOT_LAMBDA
#endif
