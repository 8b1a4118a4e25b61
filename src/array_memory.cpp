// Memory for the engine's arrays.
//
// Large arrays are mapped from the kernel directly and marked for
// transparent huge pages where the system offers them on request: a call
// on a million records would otherwise spend much of its time taking back,
// page by page, memory that the C allocator had returned to the kernel, and
// in address translation (bench/README.md, "Timing history", says what
// mapping saved). Arrays of a huge page (2 MiB) or more are mapped; smaller
// arrays come from the C allocator. Builds with the address sanitizer, and
// builds that define VORNIX_PLAIN_MEMORY (as `make valgrind` does), keep
// every array on the C allocator, where those tools watch its bounds.
#include "array_memory.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define VORNIX_PLAIN_MEMORY
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORNIX_PLAIN_MEMORY
#endif
#endif

#if defined(__linux__) && !defined(VORNIX_PLAIN_MEMORY)
#include <sys/mman.h>
#define VORNIX_MAPPED_MEMORY
#endif

namespace vornix {
namespace {

// Every array is preceded by a header that says how to hand it back; its
// size keeps the array as aligned as the block it sits in.
struct Header {
    void* block;         // the start of the memory obtained
    std::size_t mapped;  // bytes mapped from the kernel; 0 from the C allocator
};
constexpr std::size_t kHeaderSize = 64;
static_assert(sizeof(Header) <= kHeaderSize, "the header must fit before the array");

constexpr std::size_t kHugePage = std::size_t(1) << 21;

void* AfterHeader(void* at, void* block, std::size_t mapped) {
    *static_cast<Header*>(at) = Header{block, mapped};
    return static_cast<char*>(at) + kHeaderSize;
}

#ifdef VORNIX_MAPPED_MEMORY
// The array on pages of its own, its header at a huge-page boundary so that
// the array's first megabytes already lie on a huge page; null when the
// kernel refuses the mapping.
void* MapArray(std::size_t n_bytes) {
    const std::size_t mapped = n_bytes + kHeaderSize + kHugePage;
    void* block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    // Only a request: without transparent huge pages the mapping keeps
    // ordinary pages. Systems whose headers lack the request keep them too.
    madvise(block, mapped, MADV_HUGEPAGE);
#endif
    const std::uintptr_t boundary =
        (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    return AfterHeader(reinterpret_cast<void*>(boundary), block, mapped);
}
#endif

}  // namespace

void* AcquireArrayMemory(std::size_t n_bytes) {
    if (n_bytes > SIZE_MAX - kHeaderSize - kHugePage) return nullptr;
#ifdef VORNIX_MAPPED_MEMORY
    if (n_bytes >= kHugePage) {
        if (void* memory = MapArray(n_bytes)) return memory;
    }
#endif
    void* block = std::malloc(kHeaderSize + n_bytes);
    return block == nullptr ? nullptr : AfterHeader(block, block, 0);
}

void ReleaseArrayMemory(void* memory) {
    if (memory == nullptr) return;
    const Header header = *reinterpret_cast<Header*>(static_cast<char*>(memory) - kHeaderSize);
#ifdef VORNIX_MAPPED_MEMORY
    if (header.mapped != 0) {
        munmap(header.block, header.mapped);
        return;
    }
#endif
    std::free(header.block);
}

}  // namespace vornix
