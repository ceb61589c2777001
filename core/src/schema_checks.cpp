// What GraphQL forbids in a schema as its SDL prints it: the passes after the
// three shape passes of schema.cpp, and the check of a whole CompiledSchema
// that runs them all.
#include "dovrane_core/schema.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "dovrane_core/builtin_directives.hpp"
#include "dovrane_core/builtin_scalars.hpp"
#include "dovrane_core/naming.hpp"
#include "name_table.hpp"

namespace dovrane_core::schema {

// ---- What GraphQL forbids ----------------------------------------------------
// These passes read the schema as its SDL prints it: names after the
// GraphQL-name rule, and without the types and fields whose names start with
// "__" (the SDL leaves them out). Each walks the sections in the SDL's order
// (types, unions, scalars, operation directives, schema directives), every
// group sorted by name, so a schema always reports the same first problem.

namespace {

// What a name refers to, for the messages and the kind rules.
enum class NamedKind : std::uint8_t { Missing, LeftOut, Object, Interface, InputObject, Enum, Union, Scalar };

NamedKind named_kind(TypeKind kind) {
    switch (kind) {
        case TypeKind::Object: return NamedKind::Object;
        case TypeKind::Interface: return NamedKind::Interface;
        case TypeKind::InputObject: return NamedKind::InputObject;
        case TypeKind::Enum: return NamedKind::Enum;
    }
    return NamedKind::Object;
}

// "an object type", "a union": a kind as a message names it.
std::string_view kind_with_article(NamedKind kind) {
    switch (kind) {
        case NamedKind::Object: return "an object type";
        case NamedKind::Interface: return "an interface";
        case NamedKind::InputObject: return "an input object type";
        case NamedKind::Enum: return "an enum";
        case NamedKind::Union: return "a union";
        case NamedKind::Scalar: return "a scalar";
        case NamedKind::Missing:
        case NamedKind::LeftOut: break;
    }
    return "";
}

// The word of pass 1 for a type's kind.
std::string_view kind_word(TypeKind kind) {
    switch (kind) {
        case TypeKind::Object: return "object type";
        case TypeKind::Interface: return "interface";
        case TypeKind::InputObject: return "input object type";
        case TypeKind::Enum: return "enum";
    }
    return "type";
}

inline constexpr std::uint32_t none = 0xFFFFFFFFu;

// The seed of the checks' name tables: only the schema's own names go in,
// never a request's, so no probe sequence is there to plan.
inline constexpr std::uint64_t table_seed = 0;

// What a name refers to, resolved once.
struct Named {
    NamedKind kind = NamedKind::Missing;
    std::uint32_t at = none;  // a printed type: in SchemaReading::types; a union: in SchemaReading::unions
};

// One argument of a printed field as the SDL prints it.
struct PrintedArgument {
    const ArgumentDefinition* argument = nullptr;
    std::string_view name;  // its GraphQL name
    Named type;             // what its type names
};

// One field as the SDL prints it; its arguments are a run of SchemaReading::arguments.
struct PrintedField {
    const FieldDefinition* field = nullptr;
    std::string_view name;  // its GraphQL name
    Named type;             // what its type names
    std::uint32_t arguments_begin = 0;
    std::uint32_t argument_count = 0;
};

// A type the SDL prints; the fields it prints are a run of SchemaReading::fields.
struct PrintedType {
    const TypeDefinition* type = nullptr;
    std::uint32_t fields_begin = 0;
    std::uint32_t field_count = 0;
};

// A name the schema registers, found through SchemaReading::name_table.
struct RegisteredName {
    detail::NameKey key;
    std::string_view name;
    Named named;
};

// A union; its members, sorted, are a run of SchemaReading::union_members.
struct ReadUnion {
    const UnionDefinition* definition = nullptr;
    std::uint32_t members_begin = 0;
    std::uint32_t member_count = 0;
};

// The schema as the SDL reads, built once for every pass: flat runs in the
// SDL's order, every GraphQL name computed once and every type a field or an
// argument names resolved once.
struct SchemaReading {
    const CompiledSchema& schema;
    std::vector<PrintedType> types;  // sorted by name, as `schema.types`
    std::vector<PrintedField> fields;
    std::vector<PrintedArgument> arguments;
    std::vector<ReadUnion> unions;  // sorted by name, as `schema.unions`
    std::vector<std::string_view> union_members;
    detail::NameStore camel_cased;  // the GraphQL names no definition holds as written
    // Registered names: types, unions, scalars, in this order; the first of
    // a name is the one found.
    std::vector<RegisteredName> registered;
    detail::NameTable name_table;

    std::span<const PrintedField> fields_of(const PrintedType& type) const {
        return {fields.data() + type.fields_begin, type.field_count};
    }
    std::span<const PrintedArgument> arguments_of(const PrintedField& field) const {
        return {arguments.data() + field.arguments_begin, field.argument_count};
    }

    // The GraphQL name of a field, argument or directive field.
    std::string_view graphql_name(const std::optional<std::string>& explicit_name, const std::string& name) {
        return detail::graphql_name(camel_cased, explicit_name, name, schema.auto_camel_case);
    }

    // Built-in scalars first, the names most fields use; pass 4 made sure no
    // type or union takes one of their names.
    Named find(std::string_view name) const {
        if (builtin_scalars::is_standard(name)) return {NamedKind::Scalar};
        const std::uint32_t at = detail::find_in_table(&name_table, registered.data(),
                                                       static_cast<std::uint32_t>(registered.size()), name, table_seed);
        return at == detail::not_found ? Named{} : registered[at].named;
    }

    // The printed type a name resolved to, or null.
    const PrintedType* type_of(Named named) const {
        return named.kind == NamedKind::Union || named.at == none ? nullptr : &types[named.at];
    }

    bool is_member(const ReadUnion& union_definition, std::string_view name) const {
        const auto begin = union_members.begin() + union_definition.members_begin;
        return std::binary_search(begin, begin + union_definition.member_count, name);
    }
};

SchemaReading read_schema(const CompiledSchema& schema) {
    SchemaReading reading{schema, {}, {}, {}, {}, {}, {}, {}, {}};
    std::size_t field_count = 0;
    std::size_t argument_count = 0;
    for (const auto& [key, type] : schema.types) {
        field_count += type.fields.size();
        for (const FieldDefinition& field : type.fields) argument_count += field.arguments.size();
    }
    reading.types.reserve(schema.types.size());
    reading.fields.reserve(field_count);
    reading.arguments.reserve(argument_count);
    reading.unions.reserve(schema.unions.size());
    reading.registered.reserve(schema.types.size() + schema.unions.size() + schema.scalar_names.size());

    const auto register_name = [&](std::string_view name, Named named) {
        reading.registered.push_back({detail::name_key(name), name, named});
    };
    for (const auto& [key, type] : schema.types) {
        if (is_introspection_name(key)) {
            register_name(key, {NamedKind::LeftOut});
            continue;
        }
        register_name(key, {named_kind(type.kind), static_cast<std::uint32_t>(reading.types.size())});
        reading.types.push_back({&type});
    }
    for (const auto& [key, union_definition] : schema.unions) {
        register_name(key, {NamedKind::Union, static_cast<std::uint32_t>(reading.unions.size())});
        ReadUnion& read = reading.unions.emplace_back();
        read.definition = &union_definition;
        read.members_begin = static_cast<std::uint32_t>(reading.union_members.size());
        read.member_count = static_cast<std::uint32_t>(union_definition.member_names.size());
        reading.union_members.insert(reading.union_members.end(), union_definition.member_names.begin(),
                                     union_definition.member_names.end());
        std::sort(reading.union_members.begin() + read.members_begin, reading.union_members.end());
    }
    for (const std::string& name : schema.scalar_names) register_name(name, {NamedKind::Scalar});
    detail::size_table(reading.name_table, reading.registered.size());
    for (std::uint32_t at = 0; at < reading.registered.size(); ++at) {
        detail::place(reading.name_table, reading.registered.data(), at, table_seed);
    }

    for (PrintedType& printed : reading.types) {
        const TypeDefinition& type = *printed.type;
        printed.fields_begin = static_cast<std::uint32_t>(reading.fields.size());
        if (type.kind == TypeKind::Enum) continue;
        for (const FieldDefinition& field : type.fields) {
            const std::string_view name = reading.graphql_name(field.graphql_name, field.name);
            if (is_introspection_name(name)) continue;
            PrintedField& entry = reading.fields.emplace_back();
            entry.field = &field;
            entry.name = name;
            entry.type = reading.find(field.field_type.named_type());
            entry.arguments_begin = static_cast<std::uint32_t>(reading.arguments.size());
            entry.argument_count = static_cast<std::uint32_t>(field.arguments.size());
            for (const ArgumentDefinition& argument : field.arguments) {
                reading.arguments.push_back(
                    {&argument, reading.graphql_name(argument.graphql_name, argument.name),
                     reading.find(argument.arg_type.named_type())});
            }
        }
        printed.field_count = static_cast<std::uint32_t>(reading.fields.size()) - printed.fields_begin;
    }
    return reading;
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    out.append(text);
    out.push_back('\'');
    return out;
}

// 'T.f', 'T.f(x)', '@d(x)': elements named by their Python names, as the
// shape check names them.
std::string field_path(const TypeDefinition& type, const FieldDefinition& field) {
    return quoted(type.name + "." + field.name);
}
std::string argument_path(const TypeDefinition& type, const FieldDefinition& field, const ArgumentDefinition& argument) {
    return quoted(type.name + "." + field.name + "(" + argument.name + ")");
}
std::string directive_argument_path(std::string_view directive, std::string_view argument) {
    std::string path = "@";
    path.append(directive).append("(").append(argument).append(")");
    return quoted(path);
}

// ---- Pass 4: names -----------------------------------------------------------

// Why a printed name is refused, or nothing.
std::optional<std::string_view> name_problem(std::string_view name) {
    if (!naming::is_graphql_name(name)) return "is not a GraphQL name";
    if (is_introspection_name(name)) return "starts with '__', reserved for introspection";
    return std::nullopt;
}

// "{kind} name '{name}' {problem}": a type, union, scalar or directive.
std::optional<std::string> check_own_name(std::string_view kind, std::string_view shown, std::string_view name) {
    if (auto problem = name_problem(name)) {
        return std::string(kind) + " name " + quoted(shown) + " " + std::string(*problem);
    }
    return std::nullopt;
}

// An operation or schema directive: a GraphQL name, and none of those the
// SDL applies itself, whose printed uses would not fit its definition.
std::optional<std::string> check_directive_name(std::string_view name) {
    std::string shown = "@";
    shown.append(name);
    if (auto message = check_own_name("directive", shown, name)) return message;
    if (builtin_directives::is_sdl_applied(name)) {
        return "directive name " + quoted(shown) + " is reserved for GraphQL's own directive, which the SDL applies "
               "itself";
    }
    return std::nullopt;
}

// The printed names of one element's members seen so far, each with the
// member's index; the names must outlive it. Most elements have a few
// members, searched in a list; past that, an ordered map keeps it n log n.
struct SeenNames {
    static constexpr std::size_t list_limit = 32;
    struct Seen {
        detail::NameKey key;
        std::string_view name;
        std::size_t index;
    };
    std::vector<Seen> few;
    std::map<std::string_view, std::size_t, std::less<>> many;

    void clear() {
        few.clear();
        if (!many.empty()) many.clear();
    }

    // The earlier member that printed `name`, or nothing, `index` then
    // taking the name.
    std::optional<std::size_t> insert(std::string_view name, std::size_t index) {
        if (many.empty()) {
            const detail::NameKey key = detail::name_key(name);
            for (const Seen& seen : few) {
                if (detail::record_is(seen, key, name)) return seen.index;
            }
            if (few.size() < list_limit) {
                few.push_back({key, name, index});
                return std::nullopt;
            }
            for (const Seen& seen : few) many.emplace(seen.name, seen.index);
        }
        auto [it, inserted] = many.try_emplace(name, index);
        if (inserted) return std::nullopt;
        return it->second;
    }
};

// Member `index` of one element prints `name`: a GraphQL name, distinct from
// the earlier members'. `path_of(index)` names a member in messages, built
// only for a message since this runs over every field of the schema.
//   "{member} {path} is named '{name}', which {problem}"
//   "{members} {first} and {second} are both named '{name}'"
template <class PathOf>
std::optional<std::string> check_member_name(SeenNames& seen, std::string_view member, std::string_view members,
                                             std::string_view name, std::size_t index, PathOf path_of) {
    if (auto problem = name_problem(name)) {
        return std::string(member) + " " + path_of(index) + " is named " + quoted(name) + ", which " +
               std::string(*problem);
    }
    auto earlier = seen.insert(name, index);
    if (!earlier) return std::nullopt;
    return std::string(members) + " " + path_of(*earlier) + " and " + path_of(index) + " are both named " +
           quoted(name);
}

// The printed names of a run of arguments: `path_of(argument)` names one in
// messages. `seen` is the caller's, reused.
template <class PathOf>
std::optional<std::string> check_argument_names(SeenNames& seen, std::span<const PrintedArgument> arguments,
                                                PathOf path_of) {
    if (arguments.empty()) return std::nullopt;  // most fields take none
    seen.clear();
    auto path_at = [&](std::size_t i) { return path_of(*arguments[i].argument); };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (auto message = check_member_name(seen, "argument", "arguments", arguments[i].name, i, path_at)) {
            return message;
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_names(SchemaReading& reading) {
    const CompiledSchema& schema = reading.schema;
    SeenNames seen;  // reused, one element after another
    SeenNames seen_arguments;
    for (const PrintedType& printed : reading.types) {
        const TypeDefinition& type = *printed.type;
        if (auto message = check_own_name(kind_word(type.kind), type.name, type.name)) return message;
        if (builtin_scalars::is_standard(type.name)) {
            return quoted(type.name) + " names both " + std::string(kind_with_article(named_kind(type.kind))) +
                   " and a built-in scalar";
        }
        seen.clear();
        if (type.kind == TypeKind::Enum) {
            const auto& values = type.enum_values;
            auto path_of = [&](std::size_t i) { return quoted(type.name + "." + values[i].name); };
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::string& name = values[i].graphql_name_or_name();
                // A twin of an earlier value named true, false or null is never
                // reached: that earlier value is refused first.
                if (auto message = check_member_name(seen, "enum value", "enum values", name, i, path_of)) {
                    return message;
                }
                if (name == "true" || name == "false" || name == "null") {
                    return "enum value " + path_of(i) + " is named " + quoted(name) +
                           ", which cannot name an enum value";
                }
            }
            continue;
        }
        const bool input = type.kind == TypeKind::InputObject;
        const std::span<const PrintedField> fields = reading.fields_of(printed);
        auto path_of = [&](std::size_t i) { return field_path(type, *fields[i].field); };
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const PrintedField& field = fields[i];
            if (auto message = check_member_name(seen, input ? "input field" : "field",
                                                 input ? "input fields" : "fields", field.name, i, path_of)) {
                return message;
            }
            if (auto message = check_argument_names(
                    seen_arguments, reading.arguments_of(field),
                    [&](const ArgumentDefinition& argument) { return argument_path(type, *field.field, argument); })) {
                return message;
            }
        }
    }
    for (const auto& [key, union_definition] : schema.unions) {
        if (auto message = check_own_name("union", union_definition.name, union_definition.name)) return message;
        if (auto it = schema.types.find(key); it != schema.types.end()) {
            return quoted(key) + " names both " + std::string(kind_with_article(named_kind(it->second.kind))) +
                   " and a union";
        }
        if (builtin_scalars::is_standard(key)) return quoted(key) + " names both a union and a built-in scalar";
    }
    for (const std::string& name : schema.scalar_names) {
        if (auto message = check_own_name("scalar", name, name)) return message;
        if (auto it = schema.types.find(name); it != schema.types.end()) {
            return quoted(name) + " names both " + std::string(kind_with_article(named_kind(it->second.kind))) +
                   " and a scalar";
        }
        if (schema.unions.contains(name)) return quoted(name) + " names both a union and a scalar";
    }
    std::vector<PrintedArgument> arguments;  // of one directive
    for (const auto& entry : schema.directives) {
        const auto& directive = entry.second;  // a lambda below captures it
        if (auto message = check_directive_name(directive.name)) return message;
        arguments.clear();
        for (const ArgumentDefinition& argument : directive.arguments) {
            arguments.push_back({&argument, reading.graphql_name(argument.graphql_name, argument.name), Named{}});
        }
        if (auto message = check_argument_names(seen_arguments, arguments, [&](const ArgumentDefinition& argument) {
                return directive_argument_path(directive.name, argument.name);
            })) {
            return message;
        }
    }
    std::vector<std::string_view> names;  // of one directive's fields
    for (const auto& entry : schema.schema_directives) {
        const auto& directive = entry.second;  // a lambda below captures it
        if (auto message = check_directive_name(directive.name)) return message;
        if (schema.directives.contains(entry.first)) {
            return quoted("@" + directive.name) + " names both an operation directive and a schema directive";
        }
        names.clear();
        for (const DirectiveFieldDefinition& field : directive.fields) {
            names.push_back(reading.graphql_name(field.graphql_name, field.name));
        }
        seen.clear();
        auto path_of = [&](std::size_t i) { return directive_argument_path(directive.name, directive.fields[i].name); };
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (auto message = check_member_name(seen, "argument", "arguments", names[i], i, path_of)) return message;
        }
    }
    return std::nullopt;
}

// ---- Pass 5: references --------------------------------------------------------

enum class Position : std::uint8_t { Output, Input };

// Why a reference to a name of `kind` from a place of `position` is refused,
// as the end of a message (", which is not a registered type"), or nothing.
std::optional<std::string> reference_problem(NamedKind kind, Position position) {
    switch (kind) {
        case NamedKind::Missing: return ", which is not a registered type";
        case NamedKind::LeftOut: return ", which the SDL leaves out (its name starts with '__')";
        case NamedKind::InputObject:
            if (position == Position::Output) return ", which is an input object type, not an output type";
            return std::nullopt;
        case NamedKind::Object:
        case NamedKind::Interface:
        case NamedKind::Union:
            if (position == Position::Input) {
                return ", which is " + std::string(kind_with_article(kind)) + ", not an input type";
            }
            return std::nullopt;
        case NamedKind::Enum:
        case NamedKind::Scalar: return std::nullopt;
    }
    return std::nullopt;
}

// "{subject} has type '{named}'{problem}", `named` being of `kind`.
// `subject()` is called only for a message.
template <class Subject>
std::optional<std::string> check_type_reference(Subject subject, const GraphQLType& type, NamedKind kind,
                                                Position position) {
    if (kind == NamedKind::Scalar || kind == NamedKind::Enum) return std::nullopt;  // fit anywhere; most fields
    if (auto problem = reference_problem(kind, position)) {
        return subject() + " has type " + quoted(type.named_type()) + *problem;
    }
    return std::nullopt;
}

// The same for a type that no field or argument of a printed type holds.
template <class Subject>
std::optional<std::string> check_type_reference(const SchemaReading& reading, Subject subject,
                                                const GraphQLType& type, Position position) {
    return check_type_reference(subject, type, reading.find(type.named_type()).kind, position);
}

// What a root type, an interface or a union member must be.
// `subject()` is called only for a message.
template <class Subject>
std::optional<std::string> check_kind_reference(const SchemaReading& reading, Subject subject, std::string_view name,
                                                NamedKind wanted) {
    const NamedKind kind = reading.find(name).kind;
    if (kind == wanted) return std::nullopt;
    if (kind == NamedKind::Missing) return subject() + ", which is not a registered type";
    if (kind == NamedKind::LeftOut) return subject() + ", which the SDL leaves out (its name starts with '__')";
    return subject() + ", which is " + std::string(kind_with_article(kind)) + ", not " +
           std::string(kind_with_article(wanted));
}

std::optional<std::string> check_references(const SchemaReading& reading) {
    const CompiledSchema& schema = reading.schema;
    const std::pair<const char*, const std::string*> roots[] = {
        {"query", &schema.query_type_name},
        {"mutation", schema.mutation_type_name ? &*schema.mutation_type_name : nullptr},
        {"subscription", schema.subscription_type_name ? &*schema.subscription_type_name : nullptr},
    };
    for (const auto& root : roots) {
        const std::string* name = root.second;
        if (name == nullptr) continue;
        if (auto message = check_kind_reference(
                reading, [&] { return std::string("the ") + root.first + " root type is " + quoted(*name); }, *name,
                NamedKind::Object)) {
            return message;
        }
    }
    for (const PrintedType& printed : reading.types) {
        const TypeDefinition& type = *printed.type;
        for (const std::string& interface_name : type.interfaces) {
            if (type.kind != TypeKind::Object && type.kind != TypeKind::Interface) {
                return std::string(kind_word(type.kind)) + " " + quoted(type.name) + " implements interface " +
                       quoted(interface_name) + ", but only object types and interfaces implement interfaces";
            }
            if (auto message = check_kind_reference(
                    reading, [&] { return quoted(type.name) + " implements interface " + quoted(interface_name); },
                    interface_name, NamedKind::Interface)) {
                return message;
            }
        }
        const Position field_position = type.kind == TypeKind::InputObject ? Position::Input : Position::Output;
        for (const PrintedField& field : reading.fields_of(printed)) {
            if (auto message = check_type_reference([&] { return field_path(type, *field.field); },
                                                    field.field->field_type, field.type.kind, field_position)) {
                return message;
            }
            for (const PrintedArgument& argument : reading.arguments_of(field)) {
                if (auto message = check_type_reference(
                        [&] { return argument_path(type, *field.field, *argument.argument); },
                        argument.argument->arg_type, argument.type.kind, Position::Input)) {
                    return message;
                }
            }
        }
    }
    SeenNames members;
    for (const ReadUnion& read : reading.unions) {
        const UnionDefinition& union_definition = *read.definition;
        members.clear();
        for (std::size_t i = 0; i < union_definition.member_names.size(); ++i) {
            const std::string& member = union_definition.member_names[i];
            auto subject = [&] { return "union " + quoted(union_definition.name) + " has member " + quoted(member); };
            if (auto message = check_kind_reference(reading, subject, member, NamedKind::Object)) return message;
            if (members.insert(member, i)) return subject() + " more than once";
        }
    }
    for (const auto& entry : schema.directives) {
        const auto& directive = entry.second;  // a lambda below captures it
        for (const ArgumentDefinition& argument : directive.arguments) {
            if (auto message = check_type_reference(
                    reading, [&] { return directive_argument_path(directive.name, argument.name); }, argument.arg_type,
                    Position::Input)) {
                return message;
            }
        }
    }
    for (const auto& entry : schema.schema_directives) {
        const auto& directive = entry.second;  // a lambda below captures it
        for (const DirectiveFieldDefinition& field : directive.fields) {
            if (auto message = check_type_reference(
                    reading, [&] { return directive_argument_path(directive.name, field.name); }, field.field_type,
                    Position::Input)) {
                return message;
            }
        }
    }
    return std::nullopt;
}

// ---- Pass 6: nothing to print ----------------------------------------------------

constexpr std::string_view one_or_more = ", but the GraphQL specification requires one or more";

std::optional<std::string> check_nothing_printed(const SchemaReading& reading) {
    const CompiledSchema& schema = reading.schema;
    for (const PrintedType& printed : reading.types) {
        // A type with no fields at all is pass 1's.
        const TypeDefinition& type = *printed.type;
        if (type.kind != TypeKind::Enum && !type.fields.empty() && printed.field_count == 0) {
            return std::string(kind_word(type.kind)) + " " + quoted(type.name) +
                   " defines no fields the SDL prints (names starting with '__' are left out)" +
                   std::string(one_or_more);
        }
    }
    for (const auto& [key, union_definition] : schema.unions) {
        if (union_definition.member_names.empty()) {
            return "union " + quoted(union_definition.name) + " defines no members" + std::string(one_or_more);
        }
    }
    // Operation directives, then schema directives.
    const auto without_locations = [](const auto& directives) -> std::optional<std::string> {
        for (const auto& [key, directive] : directives) {
            if (directive.locations.empty()) {
                return "directive " + quoted("@" + directive.name) + " defines no locations" + std::string(one_or_more);
            }
        }
        return std::nullopt;
    };
    if (auto message = without_locations(schema.directives)) return message;
    return without_locations(schema.schema_directives);
}

// ---- Pass 7: implementations, by GraphQL names and types -------------------------

bool same_type(const GraphQLType& a, const GraphQLType& b) {
    const GraphQLType* x = &a;
    const GraphQLType* y = &b;
    while (x != nullptr && y != nullptr) {
        if (x->kind != y->kind) return false;
        if (x->kind == GraphQLType::Kind::Named) return x->name == y->name;
        x = x->inner.get();
        y = y->inner.get();
    }
    return x == y;
}

// Whether a value of `sub` always is a value of `super`: the same wrappers,
// where `sub` may add non-null marks, around a named type that is `super`'s or
// one of its possible types (an implementation of an interface, a member of a
// union). One wrapper is peeled per step; `sub_named` and `super_named` are
// what the two named types resolved to.
bool is_subtype(const SchemaReading& reading, const GraphQLType& sub, Named sub_named, const GraphQLType& super,
                Named super_named) {
    const GraphQLType* x = &sub;
    const GraphQLType* y = &super;
    while (x != nullptr && y != nullptr) {
        if (y->kind == GraphQLType::Kind::NonNull) {
            if (x->kind != GraphQLType::Kind::NonNull) return false;
            x = x->inner.get();
            y = y->inner.get();
        } else if (x->kind == GraphQLType::Kind::NonNull) {
            x = x->inner.get();
        } else if (y->kind == GraphQLType::Kind::List || x->kind == GraphQLType::Kind::List) {
            if (x->kind != y->kind) return false;
            x = x->inner.get();
            y = y->inner.get();
        } else {
            if (x->name == y->name) return true;
            if (super_named.kind == NamedKind::Interface) {
                const PrintedType* possible = reading.type_of(sub_named);
                if (possible == nullptr) return false;
                const auto& interfaces = possible->type->interfaces;
                return std::find(interfaces.begin(), interfaces.end(), y->name) != interfaces.end();
            }
            if (super_named.kind == NamedKind::Union) {
                return sub_named.kind == NamedKind::Object &&
                       reading.is_member(reading.unions[super_named.at], x->name);
            }
            return false;
        }
    }
    return false;
}

// An argument the SDL prints as required: non-null with no default printed.
bool prints_as_required(const ArgumentDefinition& argument) {
    return argument.arg_type.is_non_null() && !argument.default_value;
}

// Finds a member of one element by its printed name, which pass 4 made
// distinct: a few by comparing each, more through a sorted copy, so that
// matching two long lists stays n log n.
template <class Member>
struct MemberLookup {
    static constexpr std::size_t list_limit = 16;
    std::span<const Member> members;
    std::vector<std::pair<std::string_view, std::uint32_t>> sorted;  // past `list_limit` members

    void assign(std::span<const Member> of) {
        members = of;
        sorted.clear();
        if (of.size() <= list_limit) return;
        for (std::size_t i = 0; i < of.size(); ++i) sorted.emplace_back(of[i].name, static_cast<std::uint32_t>(i));
        std::sort(sorted.begin(), sorted.end());
    }

    const Member* find(std::string_view name) const {
        if (sorted.empty()) {
            for (const Member& member : members) {
                if (member.name == name) return &member;
            }
            return nullptr;
        }
        auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                   [](const auto& entry, std::string_view wanted) { return entry.first < wanted; });
        return it != sorted.end() && it->first == name ? &members[it->second] : nullptr;
    }
};

// The lookups of pass 7, reused from one element to the next.
struct ImplementationLookups {
    MemberLookup<PrintedField> fields;                 // the implementing type's
    MemberLookup<PrintedArgument> arguments;           // the implementing field's
    MemberLookup<PrintedArgument> declared_arguments;  // the interface field's
    std::vector<std::string_view> interfaces;          // the implementing type's, sorted
    SeenNames seen_interfaces;
};

std::optional<std::string> check_field_implements(const SchemaReading& reading, ImplementationLookups& lookups,
                                                  const TypeDefinition& type, const PrintedField& field,
                                                  const TypeDefinition& interface,
                                                  const PrintedField& interface_field) {
    const FieldDefinition& own = *field.field;
    const FieldDefinition& declared = *interface_field.field;
    auto by_interface = [&] { return "declared by interface " + quoted(interface.name); };
    if (!is_subtype(reading, own.field_type, field.type, declared.field_type, interface_field.type)) {
        return field_path(type, own) + " has type " + quoted(own.field_type.to_sdl_string()) +
               ", which does not match type " + quoted(declared.field_type.to_sdl_string()) + " " + by_interface();
    }
    lookups.arguments.assign(reading.arguments_of(field));
    lookups.declared_arguments.assign(reading.arguments_of(interface_field));
    for (const PrintedArgument& declared_argument : reading.arguments_of(interface_field)) {
        const PrintedArgument* found = lookups.arguments.find(declared_argument.name);
        if (found == nullptr) {
            return field_path(type, own) + " does not take argument " + quoted(declared_argument.name) + " " +
                   by_interface();
        }
        const ArgumentDefinition& argument = *found->argument;
        if (!same_type(argument.arg_type, declared_argument.argument->arg_type)) {
            return argument_path(type, own, argument) + " has type " + quoted(argument.arg_type.to_sdl_string()) +
                   ", which does not match type " + quoted(declared_argument.argument->arg_type.to_sdl_string()) +
                   " " + by_interface();
        }
    }
    for (const PrintedArgument& argument : reading.arguments_of(field)) {
        if (prints_as_required(*argument.argument) && lookups.declared_arguments.find(argument.name) == nullptr) {
            return field_path(type, own) + " adds required argument " + quoted(argument.argument->name) +
                   " not declared by interface " + quoted(interface.name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_implementations_as_printed(const SchemaReading& reading) {
    ImplementationLookups lookups;
    for (const PrintedType& printed : reading.types) {
        const TypeDefinition& type = *printed.type;
        if (type.interfaces.empty()) continue;
        lookups.fields.assign(reading.fields_of(printed));
        lookups.interfaces.assign(type.interfaces.begin(), type.interfaces.end());
        std::sort(lookups.interfaces.begin(), lookups.interfaces.end());
        lookups.seen_interfaces.clear();
        for (std::size_t i = 0; i < type.interfaces.size(); ++i) {
            const std::string& interface_name = type.interfaces[i];
            if (interface_name == type.name) return "interface " + quoted(type.name) + " implements itself";
            if (lookups.seen_interfaces.insert(interface_name, i)) {
                return quoted(type.name) + " implements interface " + quoted(interface_name) + " more than once";
            }
            // Pass 5 made every name an interface the SDL prints.
            const PrintedType& interface = *reading.type_of(reading.find(interface_name));
            for (const std::string& ancestor : interface.type->interfaces) {
                if (ancestor != type.name &&
                    !std::binary_search(lookups.interfaces.begin(), lookups.interfaces.end(), ancestor)) {
                    return quoted(type.name) + " implements interface " + quoted(interface_name) +
                           " but not interface " + quoted(ancestor) + ", which " + quoted(interface_name) +
                           " implements";
                }
            }
            for (const PrintedField& interface_field : reading.fields_of(interface)) {
                const PrintedField* field = lookups.fields.find(interface_field.name);
                if (field == nullptr) {
                    return quoted(type.name) + " does not implement field " + quoted(interface_field.name) +
                           " declared by interface " + quoted(interface_name);
                }
                if (auto message =
                        check_field_implements(reading, lookups, type, *field, *interface.type, interface_field)) {
                    return message;
                }
            }
        }
    }
    return std::nullopt;
}

// ---- Pass 8: input rules ---------------------------------------------------------

// `path()` is called only for a message.
template <class Path>
std::optional<std::string> check_required_not_deprecated(Path path, bool required,
                                                         const std::optional<std::string>& deprecation_reason) {
    if (required && deprecation_reason) return path() + " is required and cannot be deprecated";
    return std::nullopt;
}

// The first input object type that holds itself through non-null fields of
// input object types, walking from each type in name order: such a value
// could never be written down.
std::optional<std::string> check_input_cycles(const SchemaReading& reading) {
    struct Step {
        std::uint32_t type;  // in reading.types
        std::uint32_t next_field = 0;
    };
    std::vector<Step> path;
    std::vector<std::uint32_t> on_path(reading.types.size(), none);  // by type: its index in `path`
    std::vector<bool> done(reading.types.size(), false);
    for (std::uint32_t start = 0; start < reading.types.size(); ++start) {
        if (reading.types[start].type->kind != TypeKind::InputObject || done[start]) continue;
        path.push_back({start});
        on_path[start] = 0;
        while (!path.empty()) {
            Step& step = path.back();
            const std::span<const PrintedField> fields = reading.fields_of(reading.types[step.type]);
            if (step.next_field == fields.size()) {
                on_path[step.type] = none;
                done[step.type] = true;
                path.pop_back();
                continue;
            }
            const PrintedField& field = fields[step.next_field++];
            const GraphQLType& field_type = field.field->field_type;
            const GraphQLType* inner = field_type.is_non_null() ? field_type.inner.get() : nullptr;
            if (inner == nullptr || inner->kind != GraphQLType::Kind::Named) continue;
            if (field.type.kind != NamedKind::InputObject) continue;  // resolved from `inner`'s name
            const std::uint32_t target = field.type.at;
            if (on_path[target] != none) {
                std::string cycle;
                for (std::size_t i = on_path[target]; i < path.size(); ++i) {
                    if (!cycle.empty()) cycle.append(", ");
                    const PrintedType& at = reading.types[path[i].type];
                    cycle.append(field_path(*at.type, *reading.fields_of(at)[path[i].next_field - 1].field));
                }
                return "input object type " + quoted(inner->name) + " holds itself through the non-null fields " +
                       cycle + ", so no value of it can be written";
            }
            if (done[target]) continue;
            on_path[target] = static_cast<std::uint32_t>(path.size());
            path.push_back({target});
        }
    }
    return std::nullopt;
}

std::optional<std::string> check_input_rules(const SchemaReading& reading) {
    for (const PrintedType& printed : reading.types) {
        const TypeDefinition& type = *printed.type;
        for (const PrintedField& printed_field : reading.fields_of(printed)) {
            const FieldDefinition& field = *printed_field.field;
            if (type.kind == TypeKind::InputObject) {
                if (type.one_of && field.field_type.is_non_null()) {
                    return field_path(type, field) + " is non-null, but the fields of one-of input object type " +
                           quoted(type.name) + " must be nullable";
                }
                if (type.one_of && field.default_value) {
                    return field_path(type, field) + " has a default value, which the fields of one-of input " +
                           "object type " + quoted(type.name) + " cannot have";
                }
                if (auto message = check_required_not_deprecated(
                        [&] { return field_path(type, field); }, field.field_type.is_non_null() && !field.default_value,
                        field.deprecation_reason)) {
                    return message;
                }
                continue;
            }
            for (const ArgumentDefinition& argument : field.arguments) {
                if (auto message = check_required_not_deprecated([&] { return argument_path(type, field, argument); },
                                                                 prints_as_required(argument),
                                                                 argument.deprecation_reason)) {
                    return message;
                }
            }
        }
    }
    for (const auto& entry : reading.schema.directives) {
        const auto& directive = entry.second;  // a lambda below captures it
        for (const ArgumentDefinition& argument : directive.arguments) {
            if (auto message = check_required_not_deprecated(
                    [&] { return directive_argument_path(directive.name, argument.name); },
                    prints_as_required(argument), argument.deprecation_reason)) {
                return message;
            }
        }
    }
    return check_input_cycles(reading);
}

// ---- Pass 9: applied directives ----------------------------------------------------

// The field of `directive` that an applied argument's key stands for: by its
// explicit GraphQL name first, then by its Python name, as the SDL finds it.
const DirectiveFieldDefinition* field_for_key(const SchemaDirectiveDefinition& directive, std::string_view key) {
    for (const DirectiveFieldDefinition& field : directive.fields) {
        if (field.graphql_name && *field.graphql_name == key) return &field;
    }
    for (const DirectiveFieldDefinition& field : directive.fields) {
        if (field.name == key) return &field;
    }
    return nullptr;
}

// The directives applied to one element: each registered, allowed at
// `location`, not repeated unless repeatable, given exactly the arguments
// its definition declares, the non-null ones included. `target()` names the
// element, quoted, only for a message.
template <class Target>
std::optional<std::string> check_uses(const CompiledSchema& schema, const std::vector<AppliedDirective>& applied,
                                      SchemaDirectiveLocation location, Target target) {
    for (std::size_t i = 0; i < applied.size(); ++i) {
        const AppliedDirective& use = applied[i];
        const std::string shown = quoted("@" + use.name);
        auto found = schema.schema_directives.find(use.name);
        if (found == schema.schema_directives.end()) {
            return "directive " + shown + " applied to " + target() + " is not a registered schema directive";
        }
        const SchemaDirectiveDefinition& directive = found->second;
        if (std::find(directive.locations.begin(), directive.locations.end(), location) == directive.locations.end()) {
            std::string declared;
            for (SchemaDirectiveLocation allowed : directive.locations) {
                if (!declared.empty()) declared.append(", ");
                declared.append(schema_directive_location_name(allowed));
            }
            return "directive " + shown + " cannot be applied to " + target() + " (" +
                   std::string(schema_directive_location_name(location)) + "); declared locations: " + declared;
        }
        if (!directive.repeatable) {
            for (std::size_t j = 0; j < i; ++j) {
                if (applied[j].name == use.name) {
                    return "directive " + shown + " is applied to " + target() +
                           " more than once, but it is not repeatable";
                }
            }
        }
        std::vector<const DirectiveFieldDefinition*> given;
        for (const auto& [key, value] : use.arguments) {
            const DirectiveFieldDefinition* field = field_for_key(directive, key);
            if (field == nullptr) {
                return "directive " + shown + " applied to " + target() + " has argument " + quoted(key) + ", which " +
                       shown + " does not declare";
            }
            given.push_back(field);
        }
        for (const DirectiveFieldDefinition& field : directive.fields) {
            if (field.field_type.is_non_null() && std::find(given.begin(), given.end(), &field) == given.end()) {
                return "directive " + shown + " applied to " + target() + " lacks argument " +
                       quoted(graphql_name_of(field.graphql_name, field.name, schema.auto_camel_case)) +
                       ", which is required";
            }
        }
    }
    return std::nullopt;
}

// The same, inline where most elements of a schema apply nothing: this runs
// over every field and argument.
template <class Target>
std::optional<std::string> check_applied(const CompiledSchema& schema, const std::vector<AppliedDirective>& applied,
                                         SchemaDirectiveLocation location, Target target) {
    if (applied.empty()) return std::nullopt;
    return check_uses(schema, applied, location, target);
}

SchemaDirectiveLocation type_location(TypeKind kind) {
    switch (kind) {
        case TypeKind::Object: return SchemaDirectiveLocation::Object;
        case TypeKind::Interface: return SchemaDirectiveLocation::Interface;
        case TypeKind::InputObject: return SchemaDirectiveLocation::InputObject;
        case TypeKind::Enum: return SchemaDirectiveLocation::Enum;
    }
    return SchemaDirectiveLocation::Object;
}

std::optional<std::string> check_applied_directives(const SchemaReading& reading) {
    const CompiledSchema& schema = reading.schema;
    if (auto message = check_applied(schema, schema.schema_applied_directives, SchemaDirectiveLocation::Schema,
                                     [] { return quoted("schema"); })) {
        return message;
    }
    for (const PrintedType& printed : reading.types) {
        const TypeDefinition& type = *printed.type;
        if (auto message = check_applied(schema, type.directives, type_location(type.kind),
                                         [&] { return quoted(type.name); })) {
            return message;
        }
        if (type.kind == TypeKind::Enum) {
            for (const EnumValueDefinition& value : type.enum_values) {
                if (auto message = check_applied(schema, value.directives, SchemaDirectiveLocation::EnumValue,
                                                 [&] { return quoted(type.name + "." + value.name); })) {
                    return message;
                }
            }
        }
        const SchemaDirectiveLocation field_location = type.kind == TypeKind::InputObject
                                                           ? SchemaDirectiveLocation::InputFieldDefinition
                                                           : SchemaDirectiveLocation::FieldDefinition;
        for (const PrintedField& printed_field : reading.fields_of(printed)) {
            const FieldDefinition& field = *printed_field.field;
            if (auto message = check_applied(schema, field.directives, field_location,
                                             [&] { return field_path(type, field); })) {
                return message;
            }
            for (const ArgumentDefinition& argument : field.arguments) {
                if (auto message = check_applied(schema, argument.directives,
                                                 SchemaDirectiveLocation::ArgumentDefinition,
                                                 [&] { return argument_path(type, field, argument); })) {
                    return message;
                }
            }
        }
    }
    for (const std::string& name : schema.scalar_names) {
        if (auto it = schema.scalar_directives.find(name); it != schema.scalar_directives.end()) {
            if (auto message = check_applied(schema, it->second, SchemaDirectiveLocation::Scalar,
                                             [&] { return quoted(name); })) {
                return message;
            }
        }
    }
    for (const auto& entry : schema.directives) {
        const auto& directive = entry.second;  // a lambda below captures it
        for (const ArgumentDefinition& argument : directive.arguments) {
            if (auto message = check_applied(schema, argument.directives, SchemaDirectiveLocation::ArgumentDefinition,
                                             [&] { return directive_argument_path(directive.name, argument.name); })) {
                return message;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> validate_schema_shape(const CompiledSchema& schema) {
    if (auto message = validate_schema_shape(schema.types, schema.unions, schema.scalar_names)) return message;
    SchemaReading reading = read_schema(schema);
    if (auto message = check_names(reading)) return message;
    if (auto message = check_references(reading)) return message;
    if (auto message = check_nothing_printed(reading)) return message;
    if (auto message = check_implementations_as_printed(reading)) return message;
    if (auto message = check_input_rules(reading)) return message;
    return check_applied_directives(reading);
}

}  // namespace dovrane_core::schema
