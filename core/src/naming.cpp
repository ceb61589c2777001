/*
 * Builds the identifier forms used in naming: camel case from underscore-separated names, a
 * lower-cased first character, and a byte-table check of GraphQL name syntax. Case changes decode
 * UTF-8 only at the one character they touch and copy every other byte unchanged.
 */
#include "dovrane_core/naming.hpp"

#include <array>
#include <cstdint>

#include "dovrane_core/utf8.hpp"
#include "unicode_tables.hpp"

namespace dovrane_core::naming {

// Each underscore is dropped and only sets the flag, so repeated or trailing underscores leave
// nothing behind: "a__b_" gives "aB".
void append_camel_case(std::string& out, std::string_view name) {
    bool after_underscore = false;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char c = name[pos];
        if (c == '_') {
            after_underscore = true;
            ++pos;
            continue;
        }
        if (!after_underscore) {
            out.push_back(c);  // bytes are copied as they are, UTF-8 or not
            ++pos;
            continue;
        }
        after_underscore = false;
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c);
            ++pos;
            continue;
        }
        // A non-ASCII byte after an underscore is decoded as a whole UTF-8 sequence so its code
        // point, not its first byte, gets the case mapping.
        const utf8::Decoded decoded = utf8::decode(name, pos);
        if (!decoded.valid) {
            out.push_back(c);  // a stray byte has no case; keep it
            ++pos;
            continue;
        }
        char32_t upper[unicode::max_case_mapping_length];
        // One code point may map to several, so the output can be longer than the input.
        const std::size_t count = unicode::upper_case_mapping(decoded.code_point, upper);
        for (std::size_t i = 0; i < count; ++i) utf8::append(out, upper[i]);
        pos += decoded.length;
    }
}

std::string to_camel_case(std::string_view name) {
    std::string out;
    // Only a starting size: longer upper-case mappings still grow the string.
    out.reserve(name.size());
    append_camel_case(out, name);
    return out;
}

std::string lower_case_first_character(std::string_view text) {
    std::string out;
    if (text.empty()) {
        return out;
    }
    // The two extra bytes leave room for a lower-case form longer than the first character.
    out.reserve(text.size() + 2);
    const utf8::Decoded decoded = utf8::decode(text, 0);
    if (!decoded.valid) {
        out.push_back(text[0]);
    } else {
        char32_t lower[unicode::max_case_mapping_length];
        const std::size_t count = unicode::lower_case_mapping(decoded.code_point, lower);
        for (std::size_t i = 0; i < count; ++i) utf8::append(out, lower[i]);
    }
    out.append(text.substr(decoded.length));
    return out;
}

namespace {

// What a byte may be in a GraphQL name: 1 a first byte or a later one, 2 a
// later one only. The schema checks ask of every name a schema prints.
constexpr std::array<std::uint8_t, 256> name_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = 1;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
    for (int c = '0'; c <= '9'; ++c) table[c] = 2;
    table['_'] = 1;
    return table;
}();

}  // namespace

bool is_graphql_name(std::string_view name) {
    // An empty name fails, and any byte outside ASCII letters, digits and underscore is 0, so "9a"
    // fails while "a9" and "_x" pass.
    if (name.empty() || name_bytes[static_cast<unsigned char>(name.front())] != 1) return false;
    for (char c : name.substr(1)) {
        if (name_bytes[static_cast<unsigned char>(c)] == 0) return false;
    }
    return true;
}

const char* unicode_version() { return unicode::unicode_version(); }

}  // namespace dovrane_core::naming
