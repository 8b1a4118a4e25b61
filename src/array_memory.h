// Where the engine's arrays live: the memory that the matrix library takes
// for its arrays (see matrix_library.h) and an allocator that gives the
// engine's own large working arrays the same memory.
#ifndef VORNIX_ARRAY_MEMORY_H
#define VORNIX_ARRAY_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <new>

namespace vornix {

// Memory for an array of n_bytes (at least 16-byte aligned), or null when
// there is none; handed back with ReleaseArrayMemory.
void* AcquireArrayMemory(std::size_t n_bytes);
void ReleaseArrayMemory(void* memory);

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

}  // namespace vornix

#endif
