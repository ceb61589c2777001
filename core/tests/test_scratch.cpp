// What parsing and lowering keep on a thread between calls, so that the next
// request pays no allocation for it: at most 4 MiB of the parser's, 8 MiB of
// lowering's working memory and 8 MiB of freed plans' buffers a thread, and
// 32 MiB all threads together. Read through the count every thread's scratch
// takes from.
#include <gtest/gtest.h>

#include <barrier>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dovrane_core/lowering.hpp"
#include "dovrane_core/parser.hpp"
#include "scratch.hpp"

using namespace dovrane_core;

namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

std::size_t scratch_kept() { return detail::process_scratch_kept.load(); }

std::string flat(std::size_t fields) {
    std::string text = "{";
    for (std::size_t i = 0; i < fields; ++i) text += " a" + std::to_string(i);
    return text + " }";
}

// The parser notes every definition: many of them grow its scratch.
std::string fragments(std::size_t count) {
    std::string text = "{ a }\n";
    for (std::size_t i = 0; i < count; ++i) text += "fragment F" + std::to_string(i) + " on T { a }\n";
    return text;
}

document::SharedDocument parse(const std::string& text) {
    auto parsed = parser::parse_document(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error().message;
    return parsed.ok() ? parsed.value() : nullptr;
}

// As many fields as a plan may hold.
const document::SharedDocument& largest_plan_document() {
    static const document::SharedDocument document = parse(flat(100000));
    return document;
}

// As many, each deferred and streamed: the plan's three buffers together
// are larger than its fields alone.
const document::SharedDocument& largest_marked_plan_document() {
    static const document::SharedDocument document = [] {
        std::string text = "{";
        for (std::size_t i = 0; i < 100000; ++i) text += " ... @defer { a" + std::to_string(i) + " @stream }";
        return parse(text + " }");
    }();
    return document;
}

std::optional<lowering::FlatPlan> lower(const document::SharedDocument& document) {
    auto lowered = lowering::lower_flat(document, {}, std::nullopt);
    EXPECT_TRUE(lowered.ok()) << lowered.error().message;
    if (!lowered.ok()) return std::nullopt;
    return std::move(lowered.value());
}

TEST(Scratch, AThreadKeepsAtMostFourMiBOfTheParsers) {
    // Keeps what a moderate document needed; of a larger one, at most the bound.
    const std::string moderate = fragments(100000);
    const std::string large = fragments(400000);
    const std::size_t before = scratch_kept();
    std::thread([&] {
        ASSERT_NE(parse(moderate), nullptr);
        const std::size_t kept = scratch_kept() - before;
        EXPECT_GT(kept, std::size_t{0});
        EXPECT_LE(kept, 4 * mib);
        ASSERT_NE(parse(large), nullptr);
        EXPECT_LE(scratch_kept() - before, 4 * mib);
    }).join();
    EXPECT_EQ(scratch_kept(), before);
}

TEST(Scratch, AThreadKeepsAtMostEightMiBOfLoweringsWorkingMemoryAndEightOfPlans) {
    for (const document::SharedDocument* document : {&largest_plan_document(), &largest_marked_plan_document()}) {
        const std::size_t before = scratch_kept();
        std::thread([&] {
            std::optional<lowering::FlatPlan> plan = lower(*document);
            ASSERT_TRUE(plan);
            // While the plan holds its buffers: the working memory alone.
            const std::size_t working = scratch_kept() - before;
            EXPECT_GT(working, std::size_t{0});
            EXPECT_LE(working, 8 * mib);
            plan.reset();
            const std::size_t buffers = scratch_kept() - before - working;
            EXPECT_GT(buffers, std::size_t{0});
            EXPECT_LE(buffers, 8 * mib);
            // The next plan takes them again.
            plan = lower(*document);
            EXPECT_EQ(scratch_kept() - before, working);
        }).join();
        EXPECT_EQ(scratch_kept(), before);
    }
}

TEST(Scratch, AllThreadsKeepAtMostThirtyTwoMiBTogether) {
    // Eight threads that would each keep more than a quarter of the bound,
    // read while all of them hold what they keep.
    const document::SharedDocument& document = largest_plan_document();
    const std::size_t before = scratch_kept();
    constexpr std::size_t thread_count = 8;
    std::size_t kept_by_all = 0;
    std::barrier all_kept(thread_count, [&]() noexcept { kept_by_all = scratch_kept(); });
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
            EXPECT_TRUE(lower(document));
            all_kept.arrive_and_wait();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(kept_by_all, 32 * mib);
    EXPECT_GE(kept_by_all, before + 16 * mib);
    EXPECT_EQ(scratch_kept(), before);
}

}  // namespace
