// The CPU backend llama.cpp's ggml registry finds: the kernels of the best
// variant this processor runs (see CMakeLists.txt). Each variant's functions
// carry the prefix cmake/rename-symbols.sh gave them.

#include <cpuid.h>

#include "ggml-backend.h"

#ifdef QL_LM_GGML_CPU_AVX2
lm_ggml_backend_reg_t ql_avx2_lm_ggml_backend_cpu_reg(void);
#endif
lm_ggml_backend_reg_t ql_sse42_lm_ggml_backend_cpu_reg(void);

const char* ql_llama_cpu_variant(void);
lm_ggml_backend_reg_t lm_ggml_backend_cpu_reg(void);

// AVX2, FMA, F16C and BMI2 from the processor, and the wide registers'
// state saved by the system (without that, AVX instructions fault).
static int ql_cpu_has_avx2_set(void) {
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

const char* ql_llama_cpu_variant(void) {
#ifdef QL_LM_GGML_CPU_AVX2
  if (ql_cpu_has_avx2_set()) return "avx2";
#endif
  return "sse4.2";
}

lm_ggml_backend_reg_t lm_ggml_backend_cpu_reg(void) {
#ifdef QL_LM_GGML_CPU_AVX2
  if (ql_cpu_has_avx2_set()) return ql_avx2_lm_ggml_backend_cpu_reg();
#endif
  return ql_sse42_lm_ggml_backend_cpu_reg();
}
