#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the run on a broken property; libFuzzer then keeps the input that broke
// it as a crash artifact.
#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)
