#pragma once
// Which of ggml's CPU kernel variants this process runs on.

#ifdef __cplusplus
extern "C" {
#endif

// "avx2" (AVX2, FMA, F16C and BMI2 kernels) or "sse4.2". Decided from the
// processor on first use; the same answer for the whole process.
const char* ql_whisper_cpu_variant(void);

#ifdef __cplusplus
}
#endif
