// sanitizer.h - whether this build runs under AddressSanitizer.
//
// Such a build (the sanitizer and fuzz builds) differs in a few places, each
// of which asks VORK_ADDRESS_SANITIZER: frames may live on a heap-allocated
// fake stack, so the depth guard counts levels instead of reading the stack
// pointer and the interpreter runs on a thread of its own; the leak checker
// must not take hidden addresses for references; freed records go back to
// the heap, so that a use after free is caught; every lookup a cache answers
// is checked against a plain search.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VORK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORK_ADDRESS_SANITIZER 1
#endif
#endif

// The checking build of the lookup caches: under AddressSanitizer (the
// sanitizer and fuzz builds) every lookup a cache answers is made again by a
// plain search, and a disagreement stops the program (values/scope.h).
#ifdef VORK_ADDRESS_SANITIZER
#define VORK_CHECK_LOOKUP_CACHES 1
#endif
