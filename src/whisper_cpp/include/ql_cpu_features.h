#pragma once
// What the processor offers the ggml CPU kernel variants (whisper.cpp's and
// llama.cpp's, see cmake/PinnedEngine.cmake): whether the AVX2 variant can
// run here.

#include <cpuid.h>

// AVX2, FMA, F16C and BMI2 from the processor, and the wide registers'
// state saved by the system (without that, AVX instructions fault).
static inline int ql_cpu_has_avx2_set(void) {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const int fma = (c >> 12) & 1, osxsave = (c >> 27) & 1, avx = (c >> 28) & 1, f16c = (c >> 29) & 1;
  if (!(fma && osxsave && avx && f16c)) return 0;
  unsigned xcr0_lo, xcr0_hi;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 6u) != 6u) return 0;  // SSE and AVX state
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
  const int avx2 = (b >> 5) & 1, bmi2 = (b >> 8) & 1;
  return avx2 && bmi2;
}
