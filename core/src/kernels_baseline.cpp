// The kernel loops for the baseline instruction set.
#define ORVANE_KERNEL_NS baseline
#include "kernels.hpp"
