// The CPU backend llama.cpp's ggml registry finds: the kernels of the best
// variant this processor runs (see CMakeLists.txt). Each variant's functions
// carry the prefix cmake/rename-symbols.sh gave them.

#include "ggml-backend.h"
#include "ql_cpu_features.h"

#ifdef QL_LM_GGML_CPU_AVX2
lm_ggml_backend_reg_t ql_avx2_lm_ggml_backend_cpu_reg(void);
#endif
lm_ggml_backend_reg_t ql_sse42_lm_ggml_backend_cpu_reg(void);

const char* ql_llama_cpu_variant(void);
lm_ggml_backend_reg_t lm_ggml_backend_cpu_reg(void);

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
