// Working memory a call leaves on its thread for the next call, so that a
// request pays no allocation for it, within bounds for the whole process
// (the parser's pools take theirs the same way).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace dovrane_core::detail {

// A thread keeps at most this much of one module's scratch between calls,
// unless the module sets its own bound: an idle thread holds no huge
// request's memory. The parser keeps at most this, lowering at most 8 MiB of
// its working memory and 8 MiB of freed plans' buffers, validation none: at
// most 20 MiB a thread.
inline constexpr std::size_t scratch_keep_bytes = std::size_t{4} << 20;
// And all threads together at most this much of every module's: a server
// runs many threads.
inline constexpr std::size_t process_scratch_keep_bytes = std::size_t{32} << 20;

// Takes up to `wanted` bytes from `kept`, what all threads keep together of
// something bounded by `bound`: none when less than `least` would be left for
// it. Returns what it took.
inline std::size_t take_within(std::atomic<std::size_t>& kept, std::size_t bound, std::size_t wanted,
                               std::size_t least) {
    std::size_t now = kept.load(std::memory_order_relaxed);
    for (;;) {
        const std::size_t taken = std::min(wanted, bound - std::min(now, bound));
        if (taken < least || taken == 0) return 0;
        if (kept.compare_exchange_weak(now, now + taken, std::memory_order_relaxed)) return taken;
    }
}

// The scratch bytes all threads keep together.
inline std::atomic<std::size_t> process_scratch_kept{0};

// What one thread's scratch of one module holds of `process_scratch_kept`;
// given back when the thread exits and its scratch goes.
struct ScratchAccount {
    std::size_t held = 0;

    ScratchAccount() = default;
    ScratchAccount(const ScratchAccount&) = delete;
    ScratchAccount& operator=(const ScratchAccount&) = delete;
    ~ScratchAccount() { release(held); }

    // Holds `bytes` more when the process's bound allows.
    bool take(std::size_t bytes) {
        if (bytes != 0 && take_within(process_scratch_kept, process_scratch_keep_bytes, bytes, bytes) == 0) {
            return false;
        }
        held += bytes;
        return true;
    }
    void release(std::size_t bytes) {
        if (bytes == 0) return;
        process_scratch_kept.fetch_sub(bytes, std::memory_order_relaxed);
        held -= bytes;
    }
};

// What the rest of one reset may still keep; the vectors reset first keep
// theirs first. What the account held before and the reset no longer keeps
// goes back to the process when the budget ends; a reset that keeps what it
// kept before touches no shared counter.
class ScratchBudget {
public:
    explicit ScratchBudget(ScratchAccount& account, std::size_t bytes = scratch_keep_bytes)
        : account_(account), left_(bytes), unused_(account.held) {}
    ~ScratchBudget() { account_.release(unused_); }
    ScratchBudget(const ScratchBudget&) = delete;
    ScratchBudget& operator=(const ScratchBudget&) = delete;

    // Takes `size` bytes from the budget when they fit.
    bool keep(std::size_t size) {
        if (size > left_) return false;
        if (size > unused_) {
            if (!account_.take(size - unused_)) return false;
            unused_ = size;
        }
        unused_ -= size;
        left_ -= size;
        return true;
    }

private:
    ScratchAccount& account_;
    std::size_t left_;    // of this thread's bound
    std::size_t unused_;  // held by the account and not yet kept again
};

// Empties `items`, keeping its memory while the budget allows.
template <class T>
void reset_scratch(std::vector<T>& items, ScratchBudget& budget) {
    if (budget.keep(items.capacity() * sizeof(T))) {
        items.clear();
    } else {
        std::vector<T>().swap(items);
    }
}

// Resets a call's scratch (any type with `reset()`) on entry and on every
// way out.
template <class Scratch>
struct ScratchLease {
    Scratch& scratch;
    explicit ScratchLease(Scratch& space) : scratch(space) { scratch.reset(); }
    ~ScratchLease() { scratch.reset(); }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
};

}  // namespace dovrane_core::detail
