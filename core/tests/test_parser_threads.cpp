// What the parser keeps for reuse when many threads parse: one bound for the
// whole process, read through the pools' own accounting. No replaced
// operator new here, so the suite runs under ThreadSanitizer as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "dovrane_core/document.hpp"
#include "dovrane_core/parser.hpp"

using namespace dovrane_core;

namespace {

using document::detail::Arena;

std::string flat(std::size_t fields) {
    std::string text = "{";
    for (std::size_t i = 0; i < fields; ++i) text += " a" + std::to_string(i);
    return text + " }";
}

// Chains as deep as selection sets may nest, one per line: many blocks.
std::string nested(std::size_t chains) {
    std::string text = "{\n";
    for (std::size_t i = 0; i < chains; ++i) {
        text += " n" + std::to_string(i) + ":";
        for (int level = 0; level < 63; ++level) text += " c {";
        text += " id";
        for (int level = 0; level < 63; ++level) text += " }";
        text += "\n";
    }
    return text + "}";
}

document::SharedDocument parse(const std::string& text) {
    auto parsed = parser::parse_document(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error().message;
    return parsed.ok() ? parsed.value() : nullptr;
}

// A flat selection set whose document holds about `bytes`.
std::string flat_of_bytes(std::size_t bytes) {
    static const std::size_t bytes_per_field = parse(flat(10000))->memory_bytes() / 10000;
    return flat(bytes / bytes_per_field);
}

// Chains whose document holds about `bytes`.
std::string nested_of_bytes(std::size_t bytes) {
    static const std::size_t bytes_per_chain = parse(nested(100))->memory_bytes() / 100;
    return nested(bytes / bytes_per_chain);
}

// What the pools kept before a test; the main thread's own pool, which the
// other suites' parses may have left, stays as it is while threads run.
struct Baseline {
    std::size_t process = Arena::kept_bytes_in_process();
    std::size_t main_thread = Arena::kept_bytes_on_this_thread();
};

TEST(ParserThreads, WhatAllThreadsKeepStaysWithinOneBudget) {
    // Each document needs a good part of the budget, so that the threads
    // together would keep several times it.
    constexpr std::size_t budget = Arena::process_keep_bytes;
    const std::vector<std::string> texts = {flat_of_bytes(budget / 3), nested_of_bytes(budget / 4),
                                            flat_of_bytes(budget / 8)};
    const Baseline baseline;
    constexpr std::size_t thread_count = 8;
    std::atomic<bool> done{false};
    std::atomic<std::size_t> most_kept{0};
    std::atomic<std::size_t> thread_kept_sum{0};
    // What the threads keep together once each has freed its last document,
    // read while every one of them still holds it: several times the budget
    // without the shared bound.
    std::size_t kept_by_all = 0;
    std::barrier all_kept(thread_count, [&]() noexcept { kept_by_all = Arena::kept_bytes_in_process(); });
    std::thread sampler([&] {
        while (!done.load()) {
            const std::size_t kept = Arena::kept_bytes_in_process();
            std::size_t most = most_kept.load();
            while (kept > most && !most_kept.compare_exchange_weak(most, kept)) {
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t round = 0; round < 3; ++round) {
                document::SharedDocument document = parse(texts[(t + round) % texts.size()]);
                ASSERT_NE(document, nullptr);
                EXPECT_LE(Arena::kept_bytes_on_this_thread(), Arena::process_keep_bytes);
            }
            thread_kept_sum += Arena::kept_bytes_on_this_thread();
            all_kept.arrive_and_wait();
        });
    }
    for (std::thread& thread : threads) thread.join();
    done = true;
    sampler.join();
    // The threads pressed on the budget, and it held.
    EXPECT_GE(kept_by_all, baseline.process + budget / 2);
    EXPECT_LE(kept_by_all, budget);
    EXPECT_LE(most_kept.load(), budget);
    // The threads kept something while they ran, and gave all of it back
    // when they ended.
    EXPECT_GT(thread_kept_sum.load(), std::size_t{0});
    EXPECT_EQ(Arena::kept_bytes_in_process(), baseline.process);
    EXPECT_EQ(Arena::kept_bytes_on_this_thread(), baseline.main_thread);
}

TEST(ParserThreads, OneThreadMayHoldTheWholeBudget) {
    // A document far larger than the budget: its thread keeps all of the
    // budget the others leave, a large list cut to fit.
    const std::string text = flat_of_bytes(Arena::process_keep_bytes + Arena::process_keep_bytes / 4);
    const Baseline baseline;
    std::size_t kept = 0;
    std::size_t left = 0;
    std::thread([&] {
        parse(text).reset();
        kept = Arena::kept_bytes_on_this_thread();
        left = Arena::process_keep_bytes - (Arena::kept_bytes_in_process() - kept);
        EXPECT_LE(Arena::kept_bytes_in_process(), Arena::process_keep_bytes);
    }).join();
    EXPECT_LE(kept, left);
    EXPECT_GE(kept, left - Arena::keep_min_bytes);
    EXPECT_EQ(Arena::kept_bytes_in_process(), baseline.process);
}

TEST(ParserThreads, ADocumentFreedOnAnotherThreadKeepsThatThreadsBound) {
    const Baseline baseline;
    document::SharedDocument large;
    std::thread([&] { large = parse(flat(200000)); }).join();
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(Arena::kept_bytes_in_process(), baseline.process);

    // A thread that never parsed keeps nothing of it; one whose last
    // document was small keeps no more than that document needed.
    document::SharedDocument second;
    std::thread([&] { second = parse(flat(200000)); }).join();
    std::size_t never_parsed_keeps = 1;
    std::thread([&] {
        large.reset();
        never_parsed_keeps = Arena::kept_bytes_on_this_thread();
    }).join();
    EXPECT_EQ(never_parsed_keeps, std::size_t{0});
    std::size_t small_keeps = 0;
    std::size_t small_needed = 0;
    std::thread([&] {
        document::SharedDocument small = parse("{ a b c }");
        small_needed = small->memory_bytes();
        small.reset();
        second.reset();
        small_keeps = Arena::kept_bytes_on_this_thread();
    }).join();
    EXPECT_LE(small_keeps, small_needed + (std::size_t{64} << 10));
    EXPECT_EQ(Arena::kept_bytes_in_process(), baseline.process);
    EXPECT_EQ(Arena::mapped_bytes_in_process(), std::size_t{0});
}

TEST(ParserThreads, AMalformedLargeTextFreesWhatItBuilt) {
    // Faults near the end, after the nodes of nearly the whole text.
    std::string broken_flat = flat(400000);
    broken_flat[broken_flat.size() - 3] = '\x01';
    std::string broken_nested = nested(2000);
    broken_nested[broken_nested.size() - 10] = '!';
    const Baseline baseline;
    for (const std::string* text : {&broken_flat, &broken_nested}) {
        std::thread([&] {
            EXPECT_FALSE(parser::parse_document(*text).ok());
            EXPECT_EQ(Arena::mapped_bytes_in_process(), std::size_t{0});
            EXPECT_LE(Arena::kept_bytes_on_this_thread(), Arena::process_keep_bytes);
        }).join();
        EXPECT_EQ(Arena::kept_bytes_in_process(), baseline.process);
    }
}

}  // namespace
