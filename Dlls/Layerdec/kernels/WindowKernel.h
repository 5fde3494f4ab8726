#pragma once
// The one definition of the synthesis window loop, compiled once per
// processor group (each file with its own target flags). Included only by
// the kernel files.
namespace layerdec::kernel {

template <typename T>
inline void window_sum(const T* const* rows, const T* window, T* acc) {
    T sum[32];
    for (int j = 0; j < 32; ++j) sum[j] = window[j] * rows[0][j];
    for (int age = 1; age < 16; ++age) {
        const T* w = window + 32 * age;
        const T* src = rows[age];
        for (int j = 0; j < 32; ++j) sum[j] = sum[j] + w[j] * src[j];
    }
    for (int j = 0; j < 32; ++j) acc[j] = sum[j];
}

template <typename T>
inline void dct32(const T* in, const T* matrix, T* out) {
    T sum[32];
    for (int m = 0; m < 32; ++m) sum[m] = matrix[m] * in[0];
    for (int k = 1; k < 32; ++k) {
        const T* row = matrix + 32 * k;
        const T x = in[k];
        for (int m = 0; m < 32; ++m) sum[m] = sum[m] + row[m] * x;
    }
    for (int m = 0; m < 32; ++m) out[m] = sum[m];
}

}  // namespace layerdec::kernel
