#pragma once
// How a fuzz target reports a broken property: it says which one and aborts, so that libFuzzer
// keeps the input that broke it as an artifact.
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void PropertyBroken(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}
