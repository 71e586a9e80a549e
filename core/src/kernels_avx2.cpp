// The kernel loops for the avx2 instruction set.
// Built with AVX2 enabled; called only where the processor has it.

#define ORVANE_KERNEL_NS avx2
#include "kernels.hpp"
