# Arrays as the C++ core takes them: the element types of the typed
# memoryviews handed to it, and a pointer to their first element. Cimported by
# every module that calls the core; nothing here is imported at run time.

cimport cython
from libc.stdint cimport int64_t, uint8_t


# Every element type an array handed to the core has.
ctypedef fused element_t:
    double
    float
    int64_t
    uint8_t
    size_t


# The sample types of the search kernels: each comparison in them gives what
# NumPy gives for the same samples and bound.
ctypedef fused sample_t:
    double
    float
    int64_t


# Time stamps of a curve for the core: nanoseconds, or plain numbers of an
# axis that is not a time.
ctypedef fused stamp_t:
    int64_t
    double


# The one way to hand an array to the core: a pointer to its first element,
# NULL for an empty array (indexing element 0 of an empty view would fail).
cdef inline const element_t* cptr(const element_t[::1] a) noexcept nogil:
    with cython.boundscheck(False):  # element 0 exists: checked here
        return &a[0] if a.shape[0] else NULL


cdef inline element_t* ptr(element_t[::1] a) noexcept nogil:
    with cython.boundscheck(False):  # element 0 exists: checked here
        return &a[0] if a.shape[0] else NULL
