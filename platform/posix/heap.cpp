// The global heap on systems other than Windows: blocks, zero-filled when asked, counted, with the
// test hook that makes a chosen allocation fail.
//
// Large blocks (the band buffers of every page, a database and its copy) are mapped straight from
// the system, whose fresh pages are zero already. A page's band buffers are given back at its
// end and asked for again at the start of the next, so a few freed mappings are kept and cleared
// for the next request of their size: the C heap would give the memory back to the system and
// grow again page after page, and fresh mappings cost a page fault for every page touched.
// Under the sanitizers every block comes from the C heap, whose blocks they watch.
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "fault_injection.h"
#include "win32_subset.h"

namespace {
std::atomic<long> allocationsUntilFailure{0};
std::atomic<long> liveAllocations{0};

// True when the fault hook says this allocation is the one to fail.
bool AllocationFailsNow() {
    if constexpr (!platform::kTestHooks) return false;
    long remaining = allocationsUntilFailure.load();
    while (remaining > 0) {
        if (allocationsUntilFailure.compare_exchange_weak(remaining, remaining - 1)) {
            return remaining == 1;
        }
    }
    return false;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kMapLargeBlocks = false;
#else
inline constexpr bool kMapLargeBlocks = true;
#endif
#else
inline constexpr bool kMapLargeBlocks = true;
#endif

inline constexpr std::size_t kMappedFrom = 64 * 1024;

// Every block starts with a header that says where it came from; the caller's bytes follow it,
// aligned as the C heap aligns.
struct BlockHeader {
    std::size_t mappedBytes;  // 0: from the C heap
    std::size_t reserved;
};
static_assert(sizeof(BlockHeader) == 2 * sizeof(std::size_t) && alignof(std::max_align_t) <= sizeof(BlockHeader),
              "the caller's bytes keep the C heap's alignment");

// Freed mappings kept for reuse: at most kKeptMappings, and kKeptBytes in all.
inline constexpr std::size_t kKeptMappings = 32;
inline constexpr std::size_t kKeptBytes = 8u << 20;

class KeptMappings {
  public:
    // A kept mapping of exactly total bytes, cleared when asked; null when none is kept.
    void *Take(std::size_t total, bool zeroFill) {
        void *found = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t k = count_; k-- > 0;) {
                if (sizes_[k] != total) continue;
                found = blocks_[k];
                keptBytes_ -= total;
                --count_;
                blocks_[k] = blocks_[count_];
                sizes_[k] = sizes_[count_];
                break;
            }
        }
        if (found && zeroFill) std::memset(found, 0, total);
        return found;
    }

    // Keeps the mapping when there is room; false when the caller must unmap it.
    bool Keep(void *block, std::size_t total) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_ == kKeptMappings || keptBytes_ + total > kKeptBytes) return false;
        blocks_[count_] = block;
        sizes_[count_] = total;
        ++count_;
        keptBytes_ += total;
        return true;
    }

  private:
    std::mutex mutex_;
    void *blocks_[kKeptMappings] = {};
    std::size_t sizes_[kKeptMappings] = {};
    std::size_t count_ = 0;
    std::size_t keptBytes_ = 0;
};

KeptMappings &Kept() {
    static KeptMappings kept;
    return kept;
}

void *Acquire(UINT flags, std::size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    const std::size_t total = sizeof(BlockHeader) + bytes;
    if (kMapLargeBlocks && bytes >= kMappedFrom) {
        void *mapped = Kept().Take(total, (flags & GMEM_ZEROINIT) != 0);
        if (!mapped) {
            mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) return nullptr;
        }
        return new (mapped) BlockHeader{total, 0};
    }
    void *block = (flags & GMEM_ZEROINIT) ? std::calloc(1, total) : std::malloc(total);
    return block ? new (block) BlockHeader{0, 0} : nullptr;
}

void Return(void *caller) {
    auto *header = static_cast<BlockHeader *>(caller) - 1;
    if (header->mappedBytes == 0) {
        std::free(header);
        return;
    }
    const std::size_t total = header->mappedBytes;
    if (!Kept().Keep(header, total)) munmap(header, total);
}
}  // namespace

#if defined(PLATFORM_TEST_HOOKS)
namespace platform {
void FailAllocationAfter(long n) { allocationsUntilFailure.store(n < 0 ? 0 : n); }
bool AllocationFaultPending() { return allocationsUntilFailure.load() > 0; }
long LiveAllocations() { return liveAllocations.load(); }
}  // namespace platform
#endif

extern "C" HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (AllocationFailsNow()) return nullptr;
    // A zero-byte request still yields a distinct block, as on Windows.
    void *header = Acquire(flags, bytes ? bytes : 1);
    if (!header) return nullptr;
    ++liveAllocations;
    return static_cast<BlockHeader *>(header) + 1;
}

extern "C" HGLOBAL GlobalFree(HGLOBAL block) {
    if (block) {
        Return(block);
        --liveAllocations;
    }
    return nullptr;
}
