// The README's table of bounds gives each bound its number and its message,
// read from the constants themselves: a constant changed without the README,
// or a new one left out of the table, fails here.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dovrane_core/limits.hpp"
#include "dovrane_core/persisted_query_cache.hpp"

using namespace dovrane_core;

namespace {

struct Bound {
    std::string_view header;  // under core/include/dovrane_core/
    std::string_view constant;
    std::size_t value;
    std::string_view message;  // empty where passing it is no error
};

const Bound bounds[] = {
    {"limits.hpp", "max_document_bytes", limits::max_document_bytes, limits::document_size_message},
    {"limits.hpp", "max_nesting_depth", limits::max_nesting_depth, limits::nesting_depth_message},
    {"limits.hpp", "max_effective_depth", limits::max_effective_depth, limits::effective_depth_message},
    {"limits.hpp", "max_lowered_fields", limits::max_lowered_fields, limits::lowered_fields_message},
    {"limits.hpp", "max_lowered_argument_values", limits::max_lowered_argument_values,
     limits::lowered_argument_values_message},
    {"limits.hpp", "max_annotation_depth", limits::max_annotation_depth, limits::annotation_depth_message},
    {"limits.hpp", "max_value_depth", limits::max_value_depth, limits::value_depth_message},
    {"persisted_query_cache.hpp", "cache_capacity", persisted_query::cache_capacity, ""},
    {"persisted_query_cache.hpp", "default_cache_byte_budget", persisted_query::default_cache_byte_budget, ""},
};

std::string source_file(const std::string& path) {
    std::ifstream in(std::string(DOVRANE_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The README's table rows (lines that start with '|') naming `constant` in
// backticks.
std::vector<std::string> rows_naming(const std::string& readme, std::string_view constant) {
    const std::string named = "`" + std::string(constant) + "`";
    std::vector<std::string> rows;
    std::istringstream lines(readme);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("|") && line.find(named) != std::string::npos) rows.push_back(line);
    }
    return rows;
}

TEST(Limits, TheReadmeGivesEachBoundItsNumberAndMessage) {
    const std::string readme = source_file("README.md");
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(std::string(bound.constant));
        const std::vector<std::string> rows = rows_naming(readme, bound.constant);
        ASSERT_EQ(rows.size(), 1u) << "the README's table of bounds needs one row naming `" << bound.constant << "`";
        EXPECT_TRUE(limits::detail::quotes(rows[0], bound.value)) << "the row does not give " << bound.value;
        EXPECT_NE(rows[0].find(bound.message), std::string::npos) << "the row does not quote \"" << bound.message << '"';
    }
}

// Every size constant of the two headers is a bound of the table.
TEST(Limits, TheTableHoldsEverySizeConstantOfTheTwoHeaders) {
    for (std::string_view header : {"limits.hpp", "persisted_query_cache.hpp"}) {
        SCOPED_TRACE(std::string(header));
        std::set<std::string> listed;
        for (const Bound& bound : bounds) {
            if (bound.header == header) listed.emplace(bound.constant);
        }
        const std::string text = source_file("core/include/dovrane_core/" + std::string(header));
        const std::string_view declaration = "inline constexpr std::size_t ";
        std::set<std::string> declared;
        for (std::size_t at = text.find(declaration); at != std::string::npos; at = text.find(declaration, at)) {
            at += declaration.size();
            const std::size_t end = text.find_first_of(" =;", at);
            declared.insert(text.substr(at, end - at));
        }
        EXPECT_EQ(declared, listed);
    }
}

}  // namespace
