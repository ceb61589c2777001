/*
 * Holds the schema model's helpers: the wrapper chain of a GraphQL type (Named, List, NonNull
 * nodes linked through `inner`), the two-way mapping between directive locations and their names,
 * the adding of library scalars, and the schema shape check. Each walk over a type chain is a
 * loop, so copying, destroying, unwrapping and printing all take constant stack depth. Location
 * names come from fixed tables whose index is the enum value, in both directions.
 * `validate_schema_shape` runs three passes in a fixed order over the type, union and scalar maps
 * and returns the first message any pass produces, or nothing when the shape holds.
 */
#include "dovrane_core/schema.hpp"

#include <array>
#include <vector>

#include "dovrane_core/builtin_scalars.hpp"
#include "dovrane_core/naming.hpp"

namespace dovrane_core::schema {

// ---- GraphQLType -------------------------------------------------------------
// Wrapper chains come from annotations and query text, so every walk over one
// is a loop: no chain length can overflow the stack.

GraphQLType::GraphQLType(const GraphQLType& other) : kind(other.kind), name(other.name) {
    // The member initializers copy only the outermost node; this loop then builds one new heap
    // node for each node of `other`'s chain, so the copy has the same length and the same kind and
    // name at every depth.
    GraphQLType* copy = this;
    for (const GraphQLType* source = other.inner.get(); source != nullptr; source = source->inner.get()) {
        copy->inner = std::make_unique<GraphQLType>();
        copy = copy->inner.get();
        copy->kind = source->kind;
        copy->name = source->name;
    }
}

GraphQLType& GraphQLType::operator=(const GraphQLType& other) {
    // Assigns from a temporary made by the loop-based copy constructor, so the chain is never
    // copied recursively; self-assignment is skipped.
    if (this != &other) *this = GraphQLType(other);
    return *this;
}

GraphQLType::~GraphQLType() {
    // Unlink one node at a time, so each destroyed node has no inner left.
    std::unique_ptr<GraphQLType> next = std::move(inner);
    while (next) next = std::move(next->inner);
}

GraphQLType GraphQLType::named(std::string name) {
    GraphQLType type;
    type.kind = Kind::Named;
    type.name = std::move(name);
    return type;
}

GraphQLType GraphQLType::list(GraphQLType element) {
    GraphQLType type;
    type.kind = Kind::List;
    // Wrappers carry no name; for example `list(non_null(named("Int")))` is the chain List,
    // NonNull, Named "Int".
    type.inner = std::make_unique<GraphQLType>(std::move(element));
    return type;
}

GraphQLType GraphQLType::non_null(GraphQLType wrapped) {
    GraphQLType type;
    type.kind = Kind::NonNull;
    type.inner = std::make_unique<GraphQLType>(std::move(wrapped));
    return type;
}

const std::string& GraphQLType::named_type() const {
    static const std::string none;  // a wrapper built without its inner type
    const GraphQLType* type = this;
    // Skips every List and NonNull node down to the Named one; a chain that ends in a wrapper with
    // no inner type yields the shared empty string instead of dereferencing null.
    while (type->kind != Kind::Named) {
        if (!type->inner) return none;
        type = type->inner.get();
    }
    return type->name;
}

std::string GraphQLType::to_sdl_string() const {
    // Outermost first: "[" for each List on the way down, then the name, then
    // the closers innermost first.
    std::vector<Kind> wrappers;
    const GraphQLType* type = this;
    while (type != nullptr && type->kind != Kind::Named) {
        wrappers.push_back(type->kind);
        type = type->inner.get();
    }
    std::string out;
    for (Kind wrapper : wrappers) {
        if (wrapper == Kind::List) out.push_back('[');
    }
    // `type` is null only when the chain ended in a wrapper without an inner type; the name is
    // then left out and only the brackets and bangs are written.
    if (type != nullptr) out.append(type->name);
    // For NonNull, List, NonNull, Named "Int", the wrappers are [NonNull, List, NonNull]: one "["
    // is written, then "Int", then in reverse "!", "]", "!", giving "[Int!]!".
    for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) out.push_back(*it == Kind::List ? ']' : '!');
    return out;
}

// ---- Names -------------------------------------------------------------------

std::string_view type_kind_keyword(TypeKind kind) {
    switch (kind) {
        case TypeKind::Object: return "type";
        case TypeKind::Interface: return "interface";
        case TypeKind::InputObject: return "input";
        case TypeKind::Enum: return "enum";
    }
    // Reached only for a value outside the four handled kinds.
    return "type";
}

namespace {

// The position of each name is the enumerator's value, so this order must match
// SchemaDirectiveLocation; both the name lookup and the parse rely on it.
constexpr std::array<std::string_view, schema_directive_location_count> schema_location_names = {
    "SCHEMA", "SCALAR",    "OBJECT",     "FIELD_DEFINITION", "ARGUMENT_DEFINITION",   "INTERFACE",
    "UNION",  "ENUM",      "ENUM_VALUE", "INPUT_OBJECT",     "INPUT_FIELD_DEFINITION",
};

constexpr std::array<std::string_view, operation_directive_location_count> operation_location_names = {
    "QUERY", "MUTATION", "SUBSCRIPTION", "FIELD", "FRAGMENT_DEFINITION", "FRAGMENT_SPREAD", "INLINE_FRAGMENT",
};

}  // namespace

std::string_view schema_directive_location_name(SchemaDirectiveLocation location) {
    const auto index = static_cast<std::size_t>(location);
    // A location beyond the table gives an empty view rather than reading past the array.
    return index < schema_location_names.size() ? schema_location_names[index] : std::string_view{};
}

std::string_view operation_directive_location_name(OperationDirectiveLocation location) {
    const auto index = static_cast<std::size_t>(location);
    return index < operation_location_names.size() ? operation_location_names[index] : std::string_view{};
}

std::optional<SchemaDirectiveLocation> parse_schema_directive_location(std::string_view name) {
    // Linear search for an exact, case-sensitive match: "field" does not match "FIELD" and gives
    // nullopt.
    for (std::size_t i = 0; i < schema_location_names.size(); ++i) {
        if (schema_location_names[i] == name) return static_cast<SchemaDirectiveLocation>(i);
    }
    return std::nullopt;
}

std::optional<OperationDirectiveLocation> parse_operation_directive_location(std::string_view name) {
    for (std::size_t i = 0; i < operation_location_names.size(); ++i) {
        if (operation_location_names[i] == name) return static_cast<OperationDirectiveLocation>(i);
    }
    return std::nullopt;
}

std::string graphql_name_of(const std::optional<std::string>& graphql_name, const std::string& name,
                            bool auto_camel_case) {
    // An explicit GraphQL name always wins; otherwise the name is converted to camel case only
    // when that option is on, and returned unchanged when it is off.
    if (graphql_name) return *graphql_name;
    if (auto_camel_case) return naming::to_camel_case(name);
    return name;
}

// ---- Referenced types and the shape check ------------------------------------

std::set<std::string, std::less<>> referenced_type_names(
    const std::map<std::string, TypeDefinition, std::less<>>& types) {
    std::set<std::string, std::less<>> names;
    for (const auto& [key, type] : types) {
        for (const FieldDefinition& field : type.fields) {
            // Only the innermost named type is recorded, so `[User!]!` and `User` both add "User".
            names.insert(field.field_type.named_type());
            for (const ArgumentDefinition& argument : field.arguments) names.insert(argument.arg_type.named_type());
        }
    }
    return names;
}

void add_library_scalars(CompiledSchema& schema) {
    // A library scalar is referenced if it is named by a field, a field argument, a directive
    // argument or a schema directive's field, with wrappers stripped.
    std::set<std::string, std::less<>> referenced = referenced_type_names(schema.types);
    for (const auto& [key, directive] : schema.directives) {
        for (const ArgumentDefinition& argument : directive.arguments) {
            referenced.insert(argument.arg_type.named_type());
        }
    }
    for (const auto& [key, directive] : schema.schema_directives) {
        for (const DirectiveFieldDefinition& field : directive.fields) referenced.insert(field.field_type.named_type());
    }
    for (const builtin_scalars::LibraryScalar& scalar : builtin_scalars::library) {
        // A library scalar is skipped when nothing references it, or when a type or union of the
        // same name is already defined, so a user definition is never shadowed.
        if (!referenced.contains(scalar.name) || schema.types.contains(scalar.name) ||
            schema.unions.contains(scalar.name)) {
            continue;
        }
        // `emplace` reports false for a name already in `scalar_names`, so an existing scalar
        // keeps its description.
        if (schema.scalar_names.emplace(scalar.name).second) {
            schema.scalar_descriptions.insert_or_assign(std::string(scalar.name), std::string(scalar.description));
        }
    }
}

namespace {

// Pass 1: every object, interface and input object has a field, every enum a value.
std::optional<std::string> check_no_empty_types(const std::map<std::string, TypeDefinition, std::less<>>& types) {
    // The map is ordered by name in byte order, the order this pass reports in.
    for (const auto& [key, type] : types) {
        const char* kind_word = nullptr;
        const char* member_word = "fields";
        bool empty = false;
        switch (type.kind) {
            case TypeKind::Object: kind_word = "object type"; empty = type.fields.empty(); break;
            case TypeKind::Interface: kind_word = "interface"; empty = type.fields.empty(); break;
            case TypeKind::InputObject: kind_word = "input object type"; empty = type.fields.empty(); break;
            case TypeKind::Enum:
                kind_word = "enum";
                member_word = "values";
                empty = type.enum_values.empty();
                break;
        }
        // `kind_word` stays null for any kind outside the switch, and such a type is never
        // reported.
        if (empty && kind_word != nullptr) {
            return std::string(kind_word) + " '" + type.name + "' defines no " + member_word +
                   ", but the GraphQL specification requires one or more";
        }
    }
    return std::nullopt;
}

// The first field of `type` with this Python name.
const FieldDefinition* find_field_by_name(
    const std::map<std::string_view, const FieldDefinition*, std::less<>>& index, std::string_view name) {
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// Pass 2: each implemented interface is registered, and each of its fields is
// present (by Python name), no less non-null, and not given new required arguments.
std::optional<std::string> check_implementations(const std::map<std::string, TypeDefinition, std::less<>>& types) {
    // Keys are views into field and argument names in `types`, valid only while `types` is not
    // changed during this pass.
    std::map<std::string_view, const FieldDefinition*, std::less<>> fields_by_name;
    std::set<std::string_view, std::less<>> interface_argument_names;
    for (const auto& [key, type] : types) {
        if (type.interfaces.empty()) continue;
        // Index T's fields once; the first of a repeated name wins.
        fields_by_name.clear();
        for (const FieldDefinition& field : type.fields) fields_by_name.emplace(field.name, &field);

        for (const std::string& interface_name : type.interfaces) {
            // Any registered type with this name satisfies the lookup; a name that is not in
            // `types` ends the pass with an error.
            auto found = types.find(interface_name);
            if (found == types.end()) {
                return "'" + type.name + "' implements interface '" + interface_name +
                       "', which is not a registered type";
            }
            const TypeDefinition& interface = found->second;
            for (const FieldDefinition& interface_field : interface.fields) {
                const FieldDefinition* field = find_field_by_name(fields_by_name, interface_field.name);
                if (field == nullptr) {
                    return "'" + type.name + "' does not implement field '" + interface_field.name +
                           "' declared by interface '" + interface.name + "'";
                }
                // Only the outermost wrapper is compared: an interface field `String!` with an
                // implementation `String` fails, while `String` implemented as `String!` passes.
                if (interface_field.field_type.is_non_null() && !field->field_type.is_non_null()) {
                    return "'" + type.name + "." + interface_field.name + "' is nullable, but interface '" +
                           interface.name + "' declares it as non-null";
                }
                // Rebuilt for each interface field, so the argument names of one field never
                // excuse another field's arguments.
                interface_argument_names.clear();
                for (const ArgumentDefinition& argument : interface_field.arguments) {
                    interface_argument_names.insert(argument.name);
                }
                for (const ArgumentDefinition& argument : field->arguments) {
                    // Extra optional arguments are allowed; only an argument that `is_required`
                    // reports and the interface field does not declare is rejected.
                    if (argument.is_required() && !interface_argument_names.contains(argument.name)) {
                        return "'" + type.name + "." + interface_field.name + "' adds required argument '" +
                               argument.name + "' not declared by interface '" + interface.name + "'";
                    }
                }
            }
        }
    }
    return std::nullopt;
}

// Pass 3: every union member is a registered type or scalar.
std::optional<std::string> check_union_members(const std::map<std::string, TypeDefinition, std::less<>>& types,
                                               const std::map<std::string, UnionDefinition, std::less<>>& unions,
                                               const std::set<std::string, std::less<>>& scalars) {
    for (const auto& [key, union_definition] : unions) {
        for (const std::string& member : union_definition.member_names) {
            // A member counts only if it names an entry in `types` or `scalars`; a member naming
            // another union is in neither and is reported.
            if (!types.contains(member) && !scalars.contains(member)) {
                return "union '" + union_definition.name + "' has member '" + member +
                       "', which is not a registered type";
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> validate_schema_shape(const std::map<std::string, TypeDefinition, std::less<>>& types,
                                                 const std::map<std::string, UnionDefinition, std::less<>>& unions,
                                                 const std::set<std::string, std::less<>>& scalars) {
    // Empty types are reported first, then implementation problems, then union members; a later
    // pass runs only when every earlier one found nothing.
    if (auto message = check_no_empty_types(types)) return message;
    if (auto message = check_implementations(types)) return message;
    return check_union_members(types, unions, scalars);
}

}  // namespace dovrane_core::schema
