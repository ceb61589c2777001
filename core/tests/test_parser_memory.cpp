// What a parse costs in memory, counted by a replaced operator new and the
// arena's count of the mapped memory documents hold; what freed documents
// leave with the process, read from the system; and what the leak checker
// makes of live documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dovrane_core/document.hpp"
#include "dovrane_core/parser.hpp"
#include "dovrane_core/test_support/allocation_counter.hpp"

// The leak checker's, where it is linked in (AddressSanitizer builds).
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

using namespace dovrane_core;
using test_support::live_bytes;
using test_support::peak_bytes;

namespace {

using document::detail::Arena;

// The peak bytes one parse of `text` holds, from a thread that keeps next to
// nothing: a small parse before it leaves the thread's pool small. The text
// is parsed once before, so that the thread's scratch has grown for it.
std::size_t parse_peak(const std::string& text) {
    (void)parser::parse_document(text);
    (void)parser::parse_document("{ a }");
    const std::size_t before = live_bytes;
    const std::size_t mapped_before = Arena::mapped_bytes_in_process();
    peak_bytes = live_bytes;
    (void)Arena::take_mapped_peak();
    (void)parser::parse_document(text);
    return peak_bytes - before + Arena::take_mapped_peak() - mapped_before;
}

std::string flat(std::size_t fields) {
    std::string text = "{ viewer {";
    for (std::size_t i = 0; i < fields; ++i) text += " a" + std::to_string(i);
    return text + " } }";
}

std::string long_string(std::size_t bytes) { return "{ a(s: \"" + std::string(bytes, 'x') + "\") }"; }

std::string chains(std::size_t count) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        text += " n" + std::to_string(i) + ":";
        for (int level = 0; level < 60; ++level) text += " c {";
        text += " id";
        for (int level = 0; level < 60; ++level) text += " }";
    }
    return text + " }";
}

std::string long_list(std::size_t items) {
    std::string text = "{ a(l: [";
    for (std::size_t i = 0; i < items; ++i) text += std::to_string(i) + " ";
    return text + "]) }";
}

TEST(ParserMemory, AFailingTextCostsNoMoreThanTheSameTextWithoutItsFault) {
    // Each well-formed text against the same text broken near its end, in its
    // middle and at its start; large lists among them.
    struct Case {
        const char* shape;
        std::string twin;
        std::size_t fault_at;  // where a control character, refused everywhere, replaces a byte
    };
    const std::string texts[] = {flat(400000), long_string(std::size_t{4} << 20), chains(2000), long_list(400000)};
    const char* const shapes[] = {"flat", "long string", "chains", "long list"};
    std::vector<Case> cases;
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        const std::string& twin = texts[i];
        for (std::size_t at : {twin.size() - 3, twin.size() / 2, std::size_t{4}}) cases.push_back({shapes[i], twin, at});
    }
    for (const Case& test : cases) {
        std::string broken = test.twin;
        broken[test.fault_at] = '\x01';
        ASSERT_FALSE(parser::parse_document(broken).ok()) << test.shape;
        const std::size_t twin_peak = parse_peak(test.twin);
        const std::size_t broken_peak = parse_peak(broken);
        // Beyond the error itself, whose report quotes a line of the text.
        constexpr std::size_t error_bytes = 4096;
        EXPECT_LE(broken_peak, twin_peak + error_bytes) << test.shape << ", fault at " << test.fault_at;
        if (test.fault_at == 4) {
            // Failing at once costs about the text's copy, no nodes.
            EXPECT_LE(broken_peak, 2 * test.twin.size() + (std::size_t{1} << 20)) << test.shape;
        }
    }
}

TEST(ParserMemory, ALargeListIsHeldOnce) {
    // A selection set of megabytes: its nodes, the text and little else;
    // never the list twice, as a copy out of a growing buffer would.
    for (std::size_t fields : {std::size_t{30000}, std::size_t{300000}, std::size_t{1500000}}) {
        const std::string text = flat(fields);
        const std::size_t nodes = fields * sizeof(document::Selection);
        const std::size_t peak = parse_peak(text);
        EXPECT_GE(peak, nodes);
        EXPECT_LE(peak, nodes + nodes / 8 + 3 * text.size() + (std::size_t{2} << 20)) << fields << " fields";
    }
}

TEST(ParserMemory, AnEscapedStringIsWrittenOnceIntoTheDocument) {
    // The value goes straight into the document's memory beside its text:
    // no working copy of megabytes on the side.
    std::string body;
    std::string expected;
    while (body.size() < (std::size_t{4} << 20)) {
        body += "line \\u00e9 \\\" \\uD83D\\uDE00\\n";
        expected += "line \xC3\xA9 \" \xF0\x9F\x98\x80\n";
    }
    const std::string text = "{ a(s: \"" + body + "\") }";
    auto parsed = parser::parse_document(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_TRUE(parsed.value()->operations[0].selection_set.selections[0].arguments[0].value.text == expected);
    EXPECT_LE(parse_peak(text), 2 * text.size() + (std::size_t{1} << 20));
}

// The bytes of the process's pages in memory, as the system counts them.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident_pages = 0;
    statm >> pages >> resident_pages;
    return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(ParserMemory, FreedDocumentsGoBackToTheSystem) {
    // Documents of well over 100 MiB, each parsed on a thread of its own; a
    // small parse after it leaves the thread keeping next to nothing, so
    // the large document's memory, freed, must leave the process. The
    // arena's own counters fall whether or not it does: the system's count
    // is read. Margins allow for the C allocator and a noisy machine.
    constexpr std::size_t margin = std::size_t{48} << 20;
    struct Case {
        const char* shape;
        std::string text;
    };
    std::vector<Case> cases = {{"flat", flat(1500000)}, {"long list", long_list(5000000)}, {"chains", chains(24000)}};
    for (std::size_t i = 0, count = cases.size(); i < count; ++i) {
        std::string broken = cases[i].text;
        broken[broken.size() - 3] = '\x01';
        cases.push_back({"malformed", std::move(broken)});
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.shape) + ", " + std::to_string(test.text.size()) + " bytes");
        const std::size_t before = resident_bytes();
        std::size_t parsed_resident = 0;
        std::size_t kept = 0;
        std::size_t after_free = 0;
        std::thread([&] {
            document::SharedDocument document;
            if (auto parsed = parser::parse_document(test.text); parsed.ok()) document = parsed.value();
            EXPECT_EQ(document != nullptr, std::string_view(test.shape) != "malformed");
            ASSERT_TRUE(parser::parse_document("{ a }").ok());
            parsed_resident = resident_bytes();
            document.reset();
            kept = Arena::kept_bytes_on_this_thread();
            after_free = resident_bytes();
        }).join();
        const std::size_t after_exit = resident_bytes();
        // The document was there to be given back.
        if (std::string_view(test.shape) != "malformed") {
            EXPECT_GE(parsed_resident, before + 2 * margin);
        }
        // While the thread lives, what its pool keeps stays; after, nothing.
        EXPECT_LE(after_free, before + kept + margin) << "kept " << kept;
        EXPECT_LE(after_exit, before + margin);
    }
}

TEST(ParserMemory, TheLeakCheckerSeesWhatLiveDocumentsHold) {
    if (__lsan_do_recoverable_leak_check == nullptr) GTEST_SKIP() << "built without the leak checker";
    // A document's pieces of 64 KiB and more are mapped, and link and point
    // into its smaller ones, from the C allocator: the leak checker must
    // find those through the mapped ones while the document lives.
    std::string small_blocks = "{";
    for (int i = 0; i < 800; ++i) small_blocks += "a ";
    small_blocks += "}";
    std::vector<document::SharedDocument> live;
    for (const std::string& text : {small_blocks, flat(300000), long_list(300000), long_string(std::size_t{1} << 20),
                                    chains(500)}) {
        auto parsed = parser::parse_document(text);
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        live.push_back(parsed.value());
    }
    // Freed on another thread, into its pool, and parsed again there.
    std::thread([&] {
        ASSERT_TRUE(parser::parse_document("{ a }").ok());
        live.pop_back();
        auto parsed = parser::parse_document(chains(500));
        ASSERT_TRUE(parsed.ok());
        live.push_back(parsed.value());
    }).join();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}

}  // namespace
