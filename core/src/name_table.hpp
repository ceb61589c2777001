// A schema's names as the validation index and the schema checks read them,
// thousands at a time: tables from name to record, filled once and then only
// looked up (open addressing over slots that hold a hash and a record's
// position, names compared by a key of their size and first bytes before any
// further byte), and the GraphQL names of fields and arguments, made once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dovrane_core/naming.hpp"

namespace dovrane_core::detail {

// A record position that is none: an empty slot, a name not found.
inline constexpr std::uint32_t not_found = 0xFFFFFFFFu;

inline std::uint64_t load64(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

inline std::uint32_t load32(const char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// A name's size and its first bytes, read without passing its end: two names
// of at most 8 bytes are equal exactly when their keys are.
struct NameKey {
    std::uint64_t head = 0;
    std::uint64_t size = 0;

    friend bool operator==(const NameKey&, const NameKey&) = default;
};

inline NameKey name_key(std::string_view name) {
    const std::size_t size = name.size();
    const char* bytes = name.data();
    std::uint64_t head = 0;
    if (size >= 8) {
        head = load64(bytes);
    } else if (size >= 4) {
        head = load32(bytes) | (std::uint64_t{load32(bytes + size - 4)} << 32);
    } else if (size > 0) {
        head = static_cast<unsigned char>(bytes[0]) |
               (std::uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8) |
               (std::uint64_t{static_cast<unsigned char>(bytes[size - 1])} << 16);
    }
    return {head, size};
}

// Equal names, given equal keys: only bytes past the eighth are left.
inline bool rest_equal(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size <= 8) return true;
    for (std::size_t at = 8; at + 8 < size; at += 8) {
        if (load64(a.data() + at) != load64(b.data() + at)) return false;
    }
    return load64(a.data() + size - 8) == load64(b.data() + size - 8);
}

inline bool names_equal(std::string_view a, std::string_view b) {
    return name_key(a) == name_key(b) && rest_equal(a, b);
}

inline std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ULL;
    h ^= h >> 32;
    return h;
}

inline std::uint32_t name_hash(const NameKey& key, std::string_view name, std::uint64_t seed) {
    std::uint64_t h = mix((key.head ^ seed) * 0x9E3779B97F4A7C15ULL ^ key.size);
    const std::size_t size = name.size();
    if (size > 8) {
        std::size_t at = 8;
        for (; at + 8 < size; at += 8) h = mix(h ^ load64(name.data() + at)) * 0x9E3779B97F4A7C15ULL;
        h = mix(h ^ load64(name.data() + size - 8));
    }
    return static_cast<std::uint32_t>(h);
}

struct NameSlot {
    std::uint32_t hash = 0;
    std::uint32_t record = not_found;  // not_found: an empty slot
};

// Records found by name hold `key` (of their `name`) and `name`; a table
// over them holds their positions (a few records may do without one).
struct NameTable {
    std::vector<NameSlot> slots;  // a power of two in size, at most half full
};

template <class Record>
bool record_is(const Record& record, const NameKey& key, std::string_view name) {
    return record.key == key && rest_equal(record.name, name);
}

inline void size_table(NameTable& table, std::size_t count) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    table.slots.assign(size, NameSlot{});
}

// The slot that holds the record of that name, or the empty slot where it
// would go: the one probe every use of a table makes.
template <class Record>
std::size_t probe(const NameTable& table, const Record* records, const NameKey& key, std::string_view name,
                  std::uint32_t hash) {
    const std::size_t mask = table.slots.size() - 1;
    std::size_t at = hash & mask;
    for (; table.slots[at].record != not_found; at = (at + 1) & mask) {
        const NameSlot& slot = table.slots[at];
        if (slot.hash == hash && record_is(records[slot.record], key, name)) break;
    }
    return at;
}

// Places `records[record]` unless an earlier record has its name: the first
// of each name is the one found, as in a scan in order.
template <class Record>
void place(NameTable& table, const Record* records, std::uint32_t record, std::uint64_t seed) {
    const Record& placed = records[record];
    const std::uint32_t hash = name_hash(placed.key, placed.name, seed);
    NameSlot& slot = table.slots[probe(table, records, placed.key, placed.name, hash)];
    if (slot.record == not_found) slot = {hash, record};
}

// The position of the first record of that name, or not_found; a null table
// compares each record in turn.
template <class Record>
std::uint32_t find_in_table(const NameTable* table, const Record* records, std::uint32_t count, std::string_view name,
                            std::uint64_t seed) {
    const NameKey key = name_key(name);
    if (table == nullptr) {
        for (std::uint32_t record = 0; record < count; ++record) {
            if (record_is(records[record], key, name)) return record;
        }
        return not_found;
    }
    return table->slots[probe(*table, records, key, name, name_hash(key, name, seed))].record;
}

// The position of the record of that name, and whether it is new: one is
// appended to `records` (its key and name set, the rest as it starts) when
// there is none. `table` holds every record; it grows, twice as large,
// before it would be more than half full.
template <class Record>
std::pair<std::uint32_t, bool> find_or_place(NameTable& table, std::vector<Record>& records, std::string_view name,
                                             std::uint64_t seed) {
    if ((records.size() + 1) * 2 > table.slots.size()) {
        size_table(table, 2 * (records.size() + 1));
        for (std::uint32_t record = 0; record < records.size(); ++record) place(table, records.data(), record, seed);
    }
    const NameKey key = name_key(name);
    const std::uint32_t hash = name_hash(key, name, seed);
    NameSlot& slot = table.slots[probe(table, records.data(), key, name, hash)];
    if (slot.record != not_found) return {slot.record, false};
    const auto record = static_cast<std::uint32_t>(records.size());
    slot = {hash, record};
    records.push_back(Record{key, name});
    return {record, true};
}

// GraphQL names that no definition holds as written (camel-cased Python
// names), kept in chunks that never move: a view of one stays valid as long
// as the store. Each Python name is camel-cased once: the same names come
// back in many types (created_at, page_info).
struct NameStore {
    static constexpr std::size_t chunk_bytes = 4096;
    std::deque<std::string> chunks;
    std::string made;  // the name being made

    // A Python name with its GraphQL name.
    struct CamelCased {
        NameKey key;
        std::string_view name;
        std::string_view graphql_name = {};
    };
    std::vector<CamelCased> camel_cased;
    NameTable camel_table;  // seeded by nothing: only a schema's own names go in

    std::string_view keep(std::string_view text) {
        if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < text.size()) {
            chunks.emplace_back().reserve(std::max(chunk_bytes, text.size()));
        }
        std::string& chunk = chunks.back();
        const std::size_t begin = chunk.size();
        chunk.append(text);  // within its capacity: the chunk's bytes stay where they are
        return std::string_view(chunk).substr(begin);
    }

    // `name`, which must outlive the store's lookups, camel-cased.
    std::string_view camel_case(std::string_view name) {
        const auto [at, new_name] = find_or_place(camel_table, camel_cased, name, 0);
        if (new_name) {
            made.clear();
            naming::append_camel_case(made, name);
            camel_cased[at].graphql_name = keep(made);
        }
        return camel_cased[at].graphql_name;
    }

    // Drops what finds names already made, once no more are made; the names
    // stay.
    void finish() {
        camel_cased = {};
        camel_table = {};
    }
};

// The GraphQL name of a field, argument or directive field, as
// schema::graphql_name_of gives it, without a copy where it is the explicit
// name or the Python name as written.
inline std::string_view graphql_name(NameStore& store, const std::optional<std::string>& explicit_name,
                                     const std::string& name, bool auto_camel_case) {
    if (explicit_name) return *explicit_name;
    if (!auto_camel_case || name.find('_') == std::string::npos) return name;  // camel-casing changes nothing
    return store.camel_case(name);
}

}  // namespace dovrane_core::detail
