#include "dovrane_core/document.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "scratch.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define DOVRANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DOVRANE_THREAD_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define DOVRANE_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define DOVRANE_LEAK_SANITIZER 1
#endif
#endif

#if defined(DOVRANE_LEAK_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace dovrane_core::document {

namespace detail {

// Each block starts with this header; nodes follow it.
struct Arena::Block {
    Block* next = nullptr;
    std::size_t bytes = 0;  // the whole block, header included
    bool mapped = false;    // from the system directly, not from the C allocator
};

namespace {

constexpr std::size_t header_bytes = 32;
static_assert(sizeof(Arena::Block) <= header_bytes);
constexpr std::size_t page_bytes = 4096;
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
// Fresh mappings this large come in huge pages where the system gives them:
// faulting memory in by the huge page takes a fraction of the time it takes
// by 4 KiB pages, and at most the last huge page is written only in part.
constexpr std::size_t huge_pages_from_bytes = std::size_t{4} << 20;

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

// ---------------------------------------------------------------------------
// Memory from the system

#if defined(__linux__)
void advise_huge_pages(std::byte* memory, std::size_t bytes) {
    if (bytes >= huge_pages_from_bytes) (void)::madvise(memory, bytes, MADV_HUGEPAGE);
}

// LeakSanitizer looks for pointers in the C allocator's memory, not in
// mappings of ours: the blocks that a mapped piece links (and the nodes it
// points to), taken from the C allocator, would read as leaked while their
// document lives. A mapping it is told of, it scans.
void watch_mapping([[maybe_unused]] std::byte* memory, [[maybe_unused]] std::size_t bytes) {
#if defined(DOVRANE_LEAK_SANITIZER)
    __lsan_register_root_region(memory, bytes);
#endif
}

void unwatch_mapping([[maybe_unused]] std::byte* memory, [[maybe_unused]] std::size_t bytes) {
#if defined(DOVRANE_LEAK_SANITIZER)
    __lsan_unregister_root_region(memory, bytes);
#endif
}

// Gives a mapping's pages past its first `kept` bytes (whole pages) back.
void cut_mapping(std::byte* memory, std::size_t bytes, std::size_t kept) {
    unwatch_mapping(memory, bytes);
    ::munmap(memory + kept, bytes - kept);
    watch_mapping(memory, kept);
}
#endif

// `bytes` (a whole number of pages when mapped) from the system directly, or
// from the C allocator below `Arena::mapped_min_bytes`.
std::byte* take_memory(std::size_t bytes, bool mapped) {
#if defined(__linux__)
    if (mapped) {
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        advise_huge_pages(static_cast<std::byte*>(memory), bytes);
        watch_mapping(static_cast<std::byte*>(memory), bytes);
        return static_cast<std::byte*>(memory);
    }
#endif
    (void)mapped;
    return static_cast<std::byte*>(::operator new(bytes));
}

void free_memory(std::byte* memory, std::size_t bytes, bool mapped) {
    if (memory == nullptr) return;
#if defined(__linux__)
    if (mapped) {
        unwatch_mapping(memory, bytes);
        ::munmap(memory, bytes);
        return;
    }
#endif
    (void)bytes;
    (void)mapped;
    ::operator delete(static_cast<void*>(memory));
}

// Whether memory of `bytes` is mapped: on Linux, from `mapped_min_bytes` on.
bool maps(std::size_t bytes) {
#if defined(__linux__)
    return bytes >= Arena::mapped_min_bytes;
#else
    (void)bytes;
    return false;
#endif
}

// ---------------------------------------------------------------------------
// What every thread keeps

// The bytes all pools keep together, never above `process_keep_bytes`.
std::atomic<std::size_t> process_kept{0};

// Takes up to `wanted` bytes from the process's budget, none when less than
// `least` is left; returns what it took.
std::size_t take_budget(std::size_t wanted, std::size_t least) {
    return dovrane_core::detail::take_within(process_kept, Arena::process_keep_bytes, wanted, least);
}

void give_budget(std::size_t bytes) { process_kept.fetch_sub(bytes, std::memory_order_relaxed); }

// Mapped memory held by documents, for `take_mapped_peak`.
std::atomic<std::size_t> mapped_live{0};
std::atomic<std::size_t> mapped_peak{0};

using Kept = Arena::Piece;
constexpr std::size_t kept_pieces = 32;

// The pieces a thread keeps, the first `count` of `kept`. Constant-
// initialised and trivially destructible, so a document freed while the
// thread exits still finds it (closed by then, so its pieces are simply
// freed).
struct Pool {
    std::array<Kept, kept_pieces> kept;
    std::array<std::uint32_t, kept_pieces> kept_during;  // the parse during or after which each was kept
    std::size_t count;
    std::size_t bytes;  // of the kept pieces, all counted in `process_kept`
    std::size_t limit;  // what the thread may keep: what its last document needed
    std::uint32_t parse;  // parses begun on this thread
    bool closed;
};

constinit thread_local Pool pool = {};

Kept take_kept(std::size_t index) {
    const Kept taken = pool.kept[index];
    --pool.count;
    pool.kept[index] = pool.kept[pool.count];
    pool.kept_during[index] = pool.kept_during[pool.count];
    pool.bytes -= taken.bytes;
    give_budget(taken.bytes);
    return taken;
}

void free_kept(std::size_t index) {
    const Kept freed = take_kept(index);
    free_memory(freed.memory, freed.bytes, freed.mapped);
}

// Frees kept pieces, the largest first, until at most `limit` is kept.
void trim_pool(std::size_t limit) {
    while (pool.bytes > limit) {
        std::size_t largest = 0;
        for (std::size_t i = 1; i < pool.count; ++i) {
            if (pool.kept[i].bytes > pool.kept[largest].bytes) largest = i;
        }
        free_kept(largest);
    }
}

// Gives the pool's pieces back when the thread exits.
struct PoolRelease {
    bool armed = false;
    ~PoolRelease() {
        trim_pool(0);
        pool.closed = true;
    }
};

thread_local PoolRelease pool_release;

// A kept piece of `bytes` (or up to a quarter more), else a new one: a
// document that lives on (in a cache) holds little more than it needs. Large
// lists' memory is left to large lists, whose sizes vary more.
Kept take_piece(std::size_t bytes) {
    std::size_t best = pool.count;
    for (std::size_t i = 0; i < pool.count; ++i) {
        const std::size_t size = pool.kept[i].bytes;
        if (!pool.kept[i].list && size >= bytes && size <= bytes + bytes / 4 &&
            (best == pool.count || size < pool.kept[best].bytes)) {
            best = i;
        }
    }
    if (best != pool.count) return take_kept(best);
    const bool mapped = maps(bytes);
    if (mapped) bytes = round_up(bytes, page_bytes);
    return {take_memory(bytes, mapped), bytes, mapped};
}

// Keeps a freed piece while the thread's bound and the process's budget
// allow, a large list's cut to its start when only that fits (blocks of
// another size would not be taken again); else frees it.
void give_piece(Kept piece) {
    if (piece.bytes == 0) return;
    if (!pool.closed && pool.count < kept_pieces && pool.bytes < pool.limit) {
        const std::size_t room = pool.limit - pool.bytes;
        std::size_t kept = 0;
        if (piece.bytes <= room) {
            kept = take_budget(piece.bytes, piece.bytes);
        }
        if (kept == 0 && piece.list) {
            const std::size_t taken = take_budget(std::min(room, piece.bytes), Arena::keep_min_bytes);
            kept = taken / page_bytes * page_bytes;
            give_budget(taken - kept);
        }
        if (kept != 0) {
#if defined(__linux__)
            if (kept < piece.bytes) cut_mapping(piece.memory, piece.bytes, kept);
#endif
            pool_release.armed = true;  // from the first kept piece on, the thread's exit frees the pool
            pool.kept[pool.count] = {piece.memory, kept, piece.mapped, piece.list};
            pool.kept_during[pool.count++] = pool.parse;
            pool.bytes += kept;
            return;
        }
    }
    free_memory(piece.memory, piece.bytes, piece.mapped);
}

#if defined(__linux__)
// `memory` of `bytes` moved or grown in place to `room`.
std::byte* remap_memory(std::byte* memory, std::size_t bytes, std::size_t room) {
#if defined(DOVRANE_THREAD_SANITIZER)
    // ThreadSanitizer does not follow mremap: pages it moves would keep the
    // history of whichever thread last used their addresses, and show as
    // races. A copy it sees instead.
    std::byte* moved = take_memory(room, true);
    std::memcpy(moved, memory, bytes);
    free_memory(memory, bytes, true);
    return moved;
#else
    void* moved = ::mremap(memory, bytes, room, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    unwatch_mapping(memory, bytes);
    advise_huge_pages(static_cast<std::byte*>(moved), room);
    watch_mapping(static_cast<std::byte*>(moved), room);
    return static_cast<std::byte*>(moved);
#endif
}
#endif

}  // namespace

Arena::~Arena() {
    // The pieces below huge pages go back to the pool first: where the pool
    // cannot keep them all, the next document takes fresh memory in huge
    // pages, which is faulted in cheaply.
    for (Block** link = &blocks_; *link != nullptr;) {
        Block* block = *link;
        if (block->bytes >= huge_pages_from_bytes) {
            link = &block->next;
            continue;
        }
        *link = block->next;
        give_piece({reinterpret_cast<std::byte*>(block), block->bytes, block->mapped});
    }
    while (blocks_ != nullptr) {
        Block* block = blocks_;
        blocks_ = block->next;
        give_piece({reinterpret_cast<std::byte*>(block), block->bytes, block->mapped});
    }
    for (Large& large : large_) give_piece({large.memory, large.bytes, large.mapped, true});
    mapped_live.fetch_sub(mapped_counted_, std::memory_order_relaxed);
}

void Arena::count_mapped() {
    const bool current_mapped = blocks_ != nullptr && blocks_->mapped;
    const std::size_t counted =
        mapped_block_bytes_ - (current_mapped ? static_cast<std::size_t>(limit_ - cursor_) : 0) + large_written_bytes_;
    if (counted == mapped_counted_) return;
    const std::size_t live =
        mapped_live.fetch_add(counted - mapped_counted_, std::memory_order_relaxed) + (counted - mapped_counted_);
    mapped_counted_ = counted;
    std::size_t peak = mapped_peak.load(std::memory_order_relaxed);
    while (live > peak && !mapped_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void Arena::count_written(Large& large, std::size_t written) {
    large_written_bytes_ = large_written_bytes_ - large.written + written;
    large.written = written;
    count_mapped();
}

std::size_t Arena::open_large(std::size_t bytes) {
    // Room first, so that nothing is taken before the last step that may fail.
    if (large_.size() == large_.capacity()) large_.reserve(2 * large_.size() + 4);
    const std::size_t room = round_up(bytes, huge_page_bytes);
#if defined(__linux__)
    // An earlier large list's kept memory, its pages already there: the
    // smallest that is large enough, else the largest, grown.
    std::size_t fitting = pool.count;
    std::size_t largest = pool.count;
    for (std::size_t i = 0; i < pool.count; ++i) {
        const Kept& kept = pool.kept[i];
        if (!kept.list) continue;
        if (kept.bytes >= bytes && (fitting == pool.count || kept.bytes < pool.kept[fitting].bytes)) fitting = i;
        if (largest == pool.count || kept.bytes > pool.kept[largest].bytes) largest = i;
    }
    const std::size_t chosen = fitting != pool.count ? fitting : largest;
    if (chosen != pool.count) {
        const Kept kept = take_kept(chosen);
        large_.push_back({kept.memory, kept.bytes, 0, true});  // freed with the arena, should growing fail
        if (kept.bytes < bytes) {
            large_.back().memory = remap_memory(kept.memory, kept.bytes, room);
            large_.back().bytes = room;
        }
        return large_.size() - 1;
    }
#endif
    large_.push_back({take_memory(room, maps(room)), room, 0, maps(room)});
    return large_.size() - 1;
}

void Arena::grow_large(std::size_t handle, std::size_t used, std::size_t bytes) {
    Large& large = large_[handle];
    count_written(large, round_up(used, page_bytes));
    if (bytes <= large.bytes) return;
    const std::size_t room = std::max(round_up(bytes, huge_page_bytes), 2 * large.bytes);
#if defined(__linux__)
    large.memory = remap_memory(large.memory, large.bytes, room);
#else
    std::byte* larger = take_memory(room, large.mapped);
    std::memcpy(larger, large.memory, used);
    free_memory(large.memory, large.bytes, large.mapped);
    large.memory = larger;
#endif
    large.bytes = room;
}

void Arena::close_large(std::size_t handle, std::size_t used) {
    Large& large = large_[handle];
    const std::size_t kept = round_up(used, page_bytes);
#if defined(__linux__)
    if (kept < large.bytes) {
        cut_mapping(large.memory, large.bytes, kept);
        large.bytes = kept;
    }
#endif
    count_written(large, large.bytes);
}

std::size_t Arena::mapped_bytes_in_process() { return mapped_live.load(std::memory_order_relaxed); }

std::size_t Arena::take_mapped_peak() {
    return mapped_peak.exchange(mapped_live.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::size_t Arena::kept_bytes_in_process() { return process_kept.load(std::memory_order_relaxed); }

std::size_t Arena::kept_bytes_on_this_thread() { return pool.bytes; }

void Arena::begin(std::size_t bytes) {
    ++pool.parse;
    if (blocks_ != nullptr) return;
    first_block_bytes_ = std::min(round_up(header_bytes + bytes, page_bytes), first_block_max_bytes);
}

void Arena::keep_as_much_on_this_thread(std::size_t scratch_bytes) {
    count_mapped();
    // What the pool kept before this parse and the parse did not take, it
    // did not need: freed. What it kept during the parse, the document
    // holds and `scratch_bytes` are what it needed.
    for (std::size_t i = pool.count; i-- > 0;) {
        if (pool.kept_during[i] != pool.parse) free_kept(i);
    }
    pool.limit = std::min(pool.bytes + reserved_bytes_ + large_written_bytes_ + scratch_bytes, process_keep_bytes);
    trim_pool(pool.limit);
}

Arena::Piece Arena::take_scratch(std::size_t bytes) { return take_piece(bytes); }

void Arena::give_scratch(Piece piece) { give_piece(piece); }

void* Arena::allocate_in_new_block(std::size_t bytes, std::size_t alignment) {
    const std::size_t needed = header_bytes + bytes + alignment;
    // After the first block, blocks double from its size, so a small
    // document that outgrows its estimate stays small and a large one takes
    // few pieces.
    std::size_t size = chain_bytes_ == 0 ? first_block_bytes_ : std::min(chain_bytes_, max_block_bytes);
    if (bytes > large_bytes && 4 * needed > size) {
        // A piece of its own, behind the current block, which stays in use.
        const Kept piece = take_piece(needed);
        auto* block = new (piece.memory) Block{nullptr, piece.bytes, piece.mapped};
        if (blocks_ == nullptr) {
            blocks_ = block;
        } else {
            block->next = blocks_->next;
            blocks_->next = block;
        }
        reserved_bytes_ += block->bytes;
        if (block->mapped) {
            mapped_block_bytes_ += block->bytes;
            count_mapped();
        }
        auto address = reinterpret_cast<std::uintptr_t>(block) + header_bytes;
        address = (address + alignment - 1) & ~(alignment - 1);
        return reinterpret_cast<void*>(address);
    }
    size = std::max(size, needed);
    const Kept piece = take_piece(size);
    auto* block = new (piece.memory) Block{blocks_, piece.bytes, piece.mapped};
    blocks_ = block;
    reserved_bytes_ += block->bytes;
    chain_bytes_ += block->bytes;
    cursor_ = reinterpret_cast<std::byte*>(block) + header_bytes;
    limit_ = reinterpret_cast<std::byte*>(block) + block->bytes;
    if (block->mapped) mapped_block_bytes_ += block->bytes;
    count_mapped();
    return allocate(bytes, alignment);
}

}  // namespace detail

error::Location Document::position(Offset offset) const {
    // The last anchor at or before the offset; every byte after it is one column.
    auto it = std::upper_bound(anchors.begin(), anchors.end(), offset,
                               [](Offset value, const detail::PositionAnchor& anchor) { return value < anchor.offset; });
    if (it == anchors.begin()) return {1, static_cast<std::uint64_t>(offset) + 1};
    --it;
    return {it->line, static_cast<std::uint64_t>(it->column) + (offset - it->offset)};
}

error::Location PositionCursor::at(Offset offset) {
    const Span<detail::PositionAnchor>& anchors = document_.anchors;
    if (offset < last_) next_ = 0;
    last_ = offset;
    // Past every anchor at or before the offset: a few steps, as the next
    // field is mostly a line or two on; else gallop, then search the last step.
    for (int near = 0; near < 4; ++near) {
        if (next_ == anchors.size() || anchors[next_].offset > offset) {
            if (next_ == 0) return {1, static_cast<std::uint64_t>(offset) + 1};
            const detail::PositionAnchor& anchor = anchors[next_ - 1];
            return {anchor.line, static_cast<std::uint64_t>(anchor.column) + (offset - anchor.offset)};
        }
        ++next_;
    }
    std::size_t step = 1;
    std::size_t low = next_;
    while (next_ < anchors.size() && anchors[next_].offset <= offset) {
        low = next_ + 1;
        next_ = std::min(next_ + step, anchors.size());
        step *= 2;
    }
    auto it = std::upper_bound(anchors.begin() + static_cast<std::ptrdiff_t>(std::min(low, next_)),
                               anchors.begin() + static_cast<std::ptrdiff_t>(next_), offset,
                               [](Offset value, const detail::PositionAnchor& anchor) { return value < anchor.offset; });
    next_ = static_cast<std::size_t>(it - anchors.begin());
    if (next_ == 0) return {1, static_cast<std::uint64_t>(offset) + 1};
    const detail::PositionAnchor& anchor = anchors[next_ - 1];
    return {anchor.line, static_cast<std::uint64_t>(anchor.column) + (offset - anchor.offset)};
}

std::size_t Document::memory_bytes() const {
    return sizeof(Document) + arena.used_bytes() +
           operations.capacity() * sizeof(OperationDefinition) + fragments.capacity() * sizeof(FragmentDefinition) +
           fragment_index.capacity() * sizeof(detail::FragmentIndexEntry);
}

const FragmentDefinition* Document::find_fragment(std::string_view name) const {
    auto it = std::lower_bound(fragment_index.begin(), fragment_index.end(), name,
                               [](const detail::FragmentIndexEntry& entry, std::string_view value) {
                                   return entry.name < value;
                               });
    if (it == fragment_index.end() || it->name != name) return nullptr;
    return &fragments[it->index];
}

std::string type_text(const TypeRef& type) {
    // Iterative: the closing brackets of the outer levels come last.
    std::vector<bool> list_non_null;
    const TypeRef* level = &type;
    while (level->kind == TypeRef::Kind::List) {
        list_non_null.push_back(level->non_null);
        level = level->inner;
    }
    std::string text(list_non_null.size(), '[');
    text.append(level->name);
    if (level->non_null) text.push_back('!');
    for (auto it = list_non_null.rbegin(); it != list_non_null.rend(); ++it) {
        text.push_back(']');
        if (*it) text.push_back('!');
    }
    return text;
}

std::string_view operation_type_name(OperationType type) {
    switch (type) {
        case OperationType::Query: return "query";
        case OperationType::Mutation: return "mutation";
        case OperationType::Subscription: return "subscription";
    }
    return "query";
}

error::Result<const OperationDefinition*> select_operation(const Document& document,
                                                           std::optional<std::string_view> operation_name) {
    using error::ErrorCode;
    if (operation_name) {
        for (const OperationDefinition& operation : document.operations) {
            if (operation.name && operation.name->value == *operation_name) return &operation;
        }
        std::string message = "no operation named '";
        message.append(*operation_name);
        message.push_back('\'');
        return error::make_error(std::move(message), ErrorCode::GraphqlValidationFailed);
    }
    if (document.operations.size() == 1) return &document.operations.front();
    return error::make_error("document contains multiple operations; operation_name is required",
                             ErrorCode::GraphqlValidationFailed);
}

}  // namespace dovrane_core::document
