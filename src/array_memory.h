// Where the engine's arrays live. Every source reaches the matrix library
// through this header, so that all of its arrays, and the engine's own
// large working arrays, take their memory from AcquireArrayMemory.
#ifndef VORNIX_ARRAY_MEMORY_H
#define VORNIX_ARRAY_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(ARMA_VERSION_MAJOR)
#error "the matrix library must be included through array_memory.h, so that all sources agree on its memory"
#endif

// Memory for an array of n_bytes (at least 16-byte aligned), or null when
// there is none; handed back with ReleaseArrayMemory.
void* AcquireArrayMemory(std::size_t n_bytes);
void ReleaseArrayMemory(void* memory);

#define ARMA_ALIEN_MEM_ALLOC_FUNCTION AcquireArrayMemory
#define ARMA_ALIEN_MEM_FREE_FUNCTION ReleaseArrayMemory
#include <RcppArmadillo.h>

// The same memory for standard containers of the engine's large arrays.
template <typename T>
struct ArrayAllocator {
    using value_type = T;

    ArrayAllocator() = default;
    template <typename U>
    ArrayAllocator(const ArrayAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        void* memory = AcquireArrayMemory(n * sizeof(T));
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) { ReleaseArrayMemory(memory); }
};

template <typename T, typename U>
bool operator==(const ArrayAllocator<T>&, const ArrayAllocator<U>&) {
    return true;
}
template <typename T, typename U>
bool operator!=(const ArrayAllocator<T>&, const ArrayAllocator<U>&) {
    return false;
}

// Asks the memory system for the cache line at `address` ahead of its use:
// for walks that jump around a large array in an order known in advance.
inline void Prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

#endif
