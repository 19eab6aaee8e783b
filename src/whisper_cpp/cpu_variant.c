// The CPU backend ggml's registry finds: the kernels of the best variant this
// processor runs (see CMakeLists.txt). Each variant's functions carry the
// prefix rename-symbols.sh gave them.

#include "ggml-backend.h"
#include "ql_whisper_cpu.h"

#ifdef QL_GGML_CPU_AVX2
ggml_backend_reg_t ql_avx2_ggml_backend_cpu_reg(void);
#endif
ggml_backend_reg_t ql_sse42_ggml_backend_cpu_reg(void);

static int ql_cpu_has_avx2_set(void) {
#ifdef QL_GGML_CPU_AVX2
  __builtin_cpu_init();
  // __builtin_cpu_supports also checks that the system saves the wide
  // registers (AVX needs the OS's support, not only the processor's).
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c") &&
         __builtin_cpu_supports("bmi2");
#else
  return 0;
#endif
}

const char* ql_whisper_cpu_variant(void) { return ql_cpu_has_avx2_set() ? "avx2" : "sse4.2"; }

ggml_backend_reg_t ggml_backend_cpu_reg(void) {
#ifdef QL_GGML_CPU_AVX2
  if (ql_cpu_has_avx2_set()) return ql_avx2_ggml_backend_cpu_reg();
#endif
  return ql_sse42_ggml_backend_cpu_reg();
}
