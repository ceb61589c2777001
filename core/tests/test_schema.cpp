/*
 * Tests for the schema module, in two layers: the value types (GraphQLType chains, argument
 * requiredness, name derivation, directive location names, CompiledSchema ownership and the
 * library scalars), then validate_schema_shape in two forms. The three-argument form takes a type
 * map, a union map and a set of scalar names and applies a few structural checks; the one-argument
 * form reads a whole CompiledSchema the way its SDL prints it. Most one-argument cases go through
 * expect_cases, which gives each case a fresh base_schema, applies one change and compares the
 * single returned message, or nullopt for a valid schema. Because whole messages are compared, the
 * order of the passes and the name order inside each pass are part of what these tests fix.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dovrane_core/schema.hpp"
#include "dovrane_core/test_support/fixture_schemas.hpp"
#include "dovrane_core/test_support/schema_builders.hpp"

using namespace dovrane_core::schema;
using namespace dovrane_core::test_support;

namespace {

using NameSet = std::set<std::string, std::less<>>;

// Wraps one union in a UnionMap keyed by its own name, the shape the three-argument
// validate_schema_shape takes for its second argument.
UnionMap one_union(const char* name, std::vector<std::string> members) {
    UnionMap unions;
    unions.emplace(name, union_type(name, std::move(members)));
    return unions;
}

// Node with a String! field and an Item implementing it; tests vary Item.
TypeMap interface_fixture(FieldDefinition item_field) {
    // The caller's field becomes Item's only field, so each test only has to describe what Item.id
    // looks like.
    TypeMap types;
    // Node demands exactly one field, id: String!, which every interface test compares Item's
    // field against.
    add(types, type(TypeKind::Interface, "Node", {field("id", non_null(named("String")))}));
    TypeDefinition item = type(TypeKind::Object, "Item", {std::move(item_field)});
    // Listing Node here is what makes the validator compare item_field with Node.id at all.
    item.interfaces = {"Node"};
    add(types, std::move(item));
    return types;
}

}  // namespace

// Wrappers compose from the inside out: non_null(list(named("String"))) is a non-null list of
// nullable String and prints "[String]!", while list(non_null(...)) prints "[String!]". named_type
// strips every wrapper, so "[Int!]!" yields "Int".
TEST(GraphQLType, SdlText) {
    EXPECT_EQ(named("String").to_sdl_string(), "String");
    EXPECT_EQ(non_null(list(named("String"))).to_sdl_string(), "[String]!");
    EXPECT_EQ(list(non_null(named("String"))).to_sdl_string(), "[String!]");
    EXPECT_EQ(non_null(list(non_null(named("Int")))).to_sdl_string(), "[Int!]!");
    EXPECT_EQ(list(list(named("String"))).to_sdl_string(), "[[String]]");
    EXPECT_EQ(non_null(list(non_null(named("Int")))).named_type(), "Int");
}

// The inner link is a pointer-like member, so a plain memberwise copy would share the chain and
// the edits to the original below would show up in the copy.
TEST(GraphQLType, CopyIsDeep) {
    GraphQLType original = non_null(list(named("Int")));
    GraphQLType copy = original;
    // This renames the innermost Int of the original and turns its list into a non-null, so the
    // original no longer prints "[Int]!"; the copy must still print "[Int]!".
    original.inner->inner->name = "Float";
    original.inner->kind = GraphQLType::Kind::NonNull;
    EXPECT_EQ(copy.to_sdl_string(), "[Int]!");
    // Different addresses at the first level show that copying cloned the chain rather than
    // sharing it.
    EXPECT_NE(copy.inner.get(), original.inner.get());

    GraphQLType assigned = named("X");
    assigned = copy;
    EXPECT_EQ(assigned.to_sdl_string(), "[Int]!");
    // Self-assignment has to leave the chain intact; an assignment that freed its own chain before
    // copying the source would read freed nodes here.
    assigned = assigned;  // self-assignment keeps the value
    EXPECT_EQ(assigned.to_sdl_string(), "[Int]!");

    // Records copy their types deeply too.
    FieldDefinition f = field("f", list(named("A")));
    // A FieldDefinition copied the default way still deep-copies its field_type, because
    // GraphQLType's own copy constructor does the work.
    FieldDefinition g = f;
    f.field_type.inner->name = "B";
    EXPECT_EQ(g.field_type.to_sdl_string(), "[A]");
}

// A chain one million wrappers deep is copied, printed and then destroyed at scope end; any of
// these done by recursion would need one stack frame per level.
TEST(GraphQLType, LongChainsCopyPrintAndDestroyWithoutRecursion) {
    constexpr int depth = 1'000'000;
    GraphQLType type = named("Int");
    // Even i wraps in a list and odd i in a non-null, so the chain alternates and its outermost
    // wrapper, from i = 999999, is a non-null.
    for (int i = 0; i < depth; ++i) type = (i % 2 == 0) ? list(std::move(type)) : non_null(std::move(type));
    GraphQLType copy = type;
    const std::string text = copy.to_sdl_string();
    // "Int" gives 3 characters, each of the 500000 lists adds "[" and "]" for 1000000, and each of
    // the 500000 non-nulls adds "!" for 500000: 3 + 1000000 + 500000, which is 3 + depth + depth /
    // 2.
    EXPECT_EQ(text.size(), 3 + depth + depth / 2);
    EXPECT_EQ(copy.named_type(), "Int");
}

// Required means a non-null type and no default. The third argument of argument() marks a default,
// and the third check shows a default alone makes even a non-null argument optional.
TEST(ArgumentDefinition, RequiredMeansNonNullWithoutDefault) {
    EXPECT_TRUE(argument("a", non_null(named("Int"))).is_required());
    EXPECT_FALSE(argument("a", named("Int")).is_required());
    EXPECT_FALSE(argument("a", non_null(named("Int")), true).is_required());
    // has_default without a stored literal still makes it optional.
    ArgumentDefinition no_literal = argument("a", non_null(named("Int")), true);
    // has_default stays set with no stored literal, and is_required() still answers false. The
    // SchemaRules tests later treat the same state as required, because the SDL then prints no
    // default.
    no_literal.default_value.reset();
    EXPECT_FALSE(no_literal.is_required());
    // Only the outermost wrapper decides: a nullable list of non-null Int is optional.
    EXPECT_FALSE(argument("a", list(non_null(named("Int")))).is_required());
}

// graphql_name_of(explicit name, Python name, camel-case flag). An engaged explicit name wins
// outright. Otherwise, with the flag set, "first_name" becomes "firstName" and "__x" becomes "X":
// the leading underscores go and the next letter is upper-cased. With the flag clear, the Python
// name is returned unchanged.
TEST(Naming, GraphQLNameRule) {
    EXPECT_EQ(graphql_name_of(std::nullopt, "first_name", true), "firstName");
    EXPECT_EQ(graphql_name_of(std::nullopt, "first_name", false), "first_name");
    EXPECT_EQ(graphql_name_of(std::nullopt, "__x", true), "X");
    EXPECT_EQ(graphql_name_of(std::nullopt, "__x", false), "__x");
    EXPECT_EQ(graphql_name_of(std::string("given"), "first_name", true), "given");
    // An explicit empty name is returned as given, not replaced by the derived one; being engaged
    // decides, not being non-empty.
    EXPECT_EQ(graphql_name_of(std::string(""), "first_name", true), "");
    EXPECT_EQ(graphql_name_of(std::string(""), "first_name", false), "");

    // graphql_name_or_name falls back to the plain name only while graphql_name is unset.
    EnumValueDefinition value;
    value.name = "DARK_MODE";
    EXPECT_EQ(value.graphql_name_or_name(), "DARK_MODE");
    value.graphql_name = "dark";
    EXPECT_EQ(value.graphql_name_or_name(), "dark");
}

// Names map to the exact upper-case wire words, and parsing accepts only those: lower case, a
// trailing space and the empty string all give nullopt. VARIABLE_DEFINITION is not among the
// operation locations this enum knows.
TEST(Locations, WireNamesRoundTripExactly) {
    EXPECT_EQ(schema_directive_location_name(SchemaDirectiveLocation::Schema), "SCHEMA");
    EXPECT_EQ(schema_directive_location_name(SchemaDirectiveLocation::InputFieldDefinition), "INPUT_FIELD_DEFINITION");
    EXPECT_EQ(operation_directive_location_name(OperationDirectiveLocation::Query), "QUERY");
    EXPECT_EQ(operation_directive_location_name(OperationDirectiveLocation::InlineFragment), "INLINE_FRAGMENT");
    // Casting each index from 0 to count - 1 assumes both enums are numbered contiguously from
    // zero, so every location gets its round trip.
    for (std::size_t i = 0; i < schema_directive_location_count; ++i) {
        const auto location = static_cast<SchemaDirectiveLocation>(i);
        EXPECT_EQ(parse_schema_directive_location(schema_directive_location_name(location)), location);
    }
    for (std::size_t i = 0; i < operation_directive_location_count; ++i) {
        const auto location = static_cast<OperationDirectiveLocation>(i);
        EXPECT_EQ(parse_operation_directive_location(operation_directive_location_name(location)), location);
    }
    EXPECT_EQ(parse_schema_directive_location("object"), std::nullopt);
    EXPECT_EQ(parse_schema_directive_location("OBJECT "), std::nullopt);
    EXPECT_EQ(parse_schema_directive_location(""), std::nullopt);
    EXPECT_EQ(parse_operation_directive_location("VARIABLE_DEFINITION"), std::nullopt);
    // type_kind_keyword gives the SDL keyword that opens a definition of that kind.
    EXPECT_EQ(type_kind_keyword(TypeKind::InputObject), "input");
    EXPECT_EQ(type_kind_keyword(TypeKind::Enum), "enum");
}

// The static_asserts make copying a compile error and require a noexcept move. A default schema
// turns camel-casing on and owns a persisted-query cache, and moving it hands over that same cache
// object rather than a new one.
TEST(CompiledSchema, IsMoveOnlyAndOwnsItsCache) {
    static_assert(!std::is_copy_constructible_v<CompiledSchema>);
    static_assert(std::is_nothrow_move_constructible_v<CompiledSchema>);
    CompiledSchema schema;
    EXPECT_TRUE(schema.auto_camel_case);
    ASSERT_NE(schema.persisted_query_cache, nullptr);
    auto* cache = schema.persisted_query_cache.get();
    CompiledSchema moved = std::move(schema);
    EXPECT_EQ(moved.persisted_query_cache.get(), cache);
}

// Only the named types under field types and argument types are gathered, with every list and
// non-null wrapper stripped, so "[Date!]!" contributes "Date".
TEST(ReferencedTypeNames, FieldAndArgumentTypesOnly) {
    TypeMap types;
    FieldDefinition f = field("dates", non_null(list(non_null(named("Date")))));
    f.arguments.push_back(argument("id", named("ID")));
    TypeDefinition query = type(TypeKind::Object, "Query", {std::move(f)});
    // Query's interfaces list names Node, yet Node does not appear in the result.
    query.interfaces = {"Node"};  // interfaces do not count
    add(types, std::move(query));
    // An enum definition adds nothing either, since referenced_type_names reads only field and
    // argument types.
    add(types, enum_type("Color", {"RED"}));
    EXPECT_EQ(referenced_type_names(types), (NameSet{"Date", "ID"}));
    EXPECT_TRUE(referenced_type_names({}).empty());
}

// A library scalar joins the schema's scalars with its description wherever a
// field, an argument or a directive names it, unless a type or a union has its
// name; one the caller registered keeps the caller's description.
TEST(LibraryScalars, AddedWhereReferenced) {
    using Texts = std::map<std::string, std::string, std::less<>>;
    // The references below cover each place a library scalar can be named: a field type, an
    // argument nested in a list, an operation-directive argument and a schema-directive field.
    CompiledSchema schema;
    add(schema,
        type(TypeKind::Object, "Query", {field("when", "Date!", {argument("at", "[Time]")}), field("id", "UUID")}));
    // UUID is defined here as an object type, so the field that names it is not taken as the
    // library scalar.
    add(schema, type(TypeKind::Object, "UUID", {field("hex", "String")}));
    add_directive(schema, "since", {OperationDirectiveLocation::Field}, {argument("day", "DateTime")});
    SchemaDirectiveDefinition tag;
    tag.name = "tag";
    tag.fields.push_back({"amount", std::nullopt, named("Decimal")});
    schema.schema_directives.emplace("tag", std::move(tag));
    // The caller registers Time with its own description; add_library_scalars keeps that text
    // rather than overwriting it.
    schema.scalar_names.insert("Time");
    schema.scalar_descriptions.emplace("Time", "Ours");
    add_library_scalars(schema);
    // UUID is missing because an object type already holds the name; the other three are library
    // scalars that were referenced.
    EXPECT_EQ(schema.scalar_names, (NameSet{"Date", "DateTime", "Decimal", "Time"}));
    EXPECT_EQ(schema.scalar_descriptions, (Texts{{"Date", "Date (isoformat)"},
                                                 {"DateTime", "Date with time (isoformat)"},
                                                 {"Decimal", "Decimal (fixed-point)"},
                                                 {"Time", "Ours"}}));

    // Here no library scalar gets added: Date is a union's name, ID is built in, and the caller
    // registered UUID without using it.
    CompiledSchema unreferenced;
    add(unreferenced, type(TypeKind::Object, "Query", {field("when", "Date"), field("id", "ID")}));
    add(unreferenced, union_type("Date", {"Query"}));
    unreferenced.scalar_names.insert("UUID");
    add_library_scalars(unreferenced);
    EXPECT_EQ(unreferenced.scalar_names, (NameSet{"UUID"}));
    // No descriptions appear, because the library adds one only for a scalar it adds, and the
    // caller gave UUID none.
    EXPECT_TRUE(unreferenced.scalar_descriptions.empty());
}

// An empty type map, union map and scalar set give nothing to report.
TEST(SchemaShape, EmptyMapsPass) { EXPECT_EQ(validate_schema_shape({}, {}, {}), std::nullopt); }

// Each kind gets its own noun, and enums speak of values rather than fields.
TEST(SchemaShape, EmptyTypes) {
    struct Case {
        TypeKind kind;
        const char* message;
    };
    const Case cases[] = {
        {TypeKind::Object, "object type 'T' defines no fields, but the GraphQL specification requires one or more"},
        {TypeKind::Interface, "interface 'T' defines no fields, but the GraphQL specification requires one or more"},
        {TypeKind::InputObject,
         "input object type 'T' defines no fields, but the GraphQL specification requires one or more"},
        {TypeKind::Enum, "enum 'T' defines no values, but the GraphQL specification requires one or more"},
    };
    for (const Case& c : cases) {
        TypeMap types;
        // type(kind, name) with no field list gives an empty definition of the chosen kind.
        add(types, type(c.kind, "T"));
        EXPECT_EQ(validate_schema_shape(types, {}, {}), c.message);
    }

    // An object with enum values but no fields is still empty; an enum with fields but no values too.
    TypeMap types;
    // Changing the kind after building an enum leaves its values in place. The object check reads
    // only fields, so the values do not save it.
    TypeDefinition object = enum_type("T", {"A"});
    object.kind = TypeKind::Object;
    add(types, std::move(object));
    EXPECT_NE(validate_schema_shape(types, {}, {}), std::nullopt);

    // The first in byte order is reported.
    TypeMap two;
    // The map orders keys by byte: "A" (0x41) sorts before "B" (0x42), which sorts before "a"
    // (0x61), so 'A' is reported first although it was added last.
    add(two, type(TypeKind::Object, "B"));
    add(two, type(TypeKind::Object, "a"));
    add(two, type(TypeKind::Object, "A"));
    EXPECT_EQ(validate_schema_shape(two, {}, {}),
              "object type 'A' defines no fields, but the GraphQL specification requires one or more");
}

// The third argument is the set of scalar names.
TEST(SchemaShape, ImplementedInterfaceMustBeRegistered) {
    TypeMap types = interface_fixture(field("id", non_null(named("String"))));
    types.at("Item").interfaces = {"Node", "Missing"};
    // Missing is both a union and a scalar here, but an implemented interface has to be a key of
    // the type map, so neither one counts.
    const auto scalar_and_union = one_union("Missing", {"Item"});
    EXPECT_EQ(validate_schema_shape(types, scalar_and_union, {"Missing"}),
              "'Item' implements interface 'Missing', which is not a registered type");
}

TEST(SchemaShape, ImplementationsMatchInterfaceFields) {
    // Matched by Python name; same GraphQL name is not enough.
    FieldDefinition renamed = field("ident", non_null(named("String")));
    renamed.graphql_name = "id";
    EXPECT_EQ(validate_schema_shape(interface_fixture(std::move(renamed)), {}, {}),
              "'Item' does not implement field 'id' declared by interface 'Node'");
    // The pairing is case-sensitive: "ID" does not satisfy "id".
    EXPECT_EQ(validate_schema_shape(interface_fixture(field("ID", non_null(named("String")))), {}, {}),
              "'Item' does not implement field 'id' declared by interface 'Node'");

    // Only the outermost nullability is compared.
    EXPECT_EQ(validate_schema_shape(interface_fixture(field("id", non_null(list(named("Int"))))), {}, {}),
              std::nullopt);
    // Only a nullable field implementing a non-null one fails this check. The non-null list of Int
    // above passed although its type differs from String; the one-argument form, shown later,
    // compares whole types.
    EXPECT_EQ(validate_schema_shape(interface_fixture(field("id", named("String"))), {}, {}),
              "'Item.id' is nullable, but interface 'Node' declares it as non-null");
}

TEST(SchemaShape, ImplementationsAddNoRequiredArguments) {
    // Builds Item.id: String! with one extra argument and runs the three-argument check on it.
    const auto with_argument = [](ArgumentDefinition a) {
        FieldDefinition f = field("id", non_null(named("String")));
        f.arguments.push_back(std::move(a));
        return validate_schema_shape(interface_fixture(std::move(f)), {}, {});
    };
    // A non-null argument without a default is required, and an implementation may not add one the
    // interface lacks.
    EXPECT_EQ(with_argument(argument("limit", non_null(named("Int")))),
              "'Item.id' adds required argument 'limit' not declared by interface 'Node'");
    // A default, or a nullable type, makes the added argument optional, which is allowed.
    EXPECT_EQ(with_argument(argument("limit", non_null(named("Int")), true)), std::nullopt);
    EXPECT_EQ(with_argument(argument("limit", named("Int"))), std::nullopt);

    // Declared by the interface (by name, whatever its type): accepted.
    TypeMap types = interface_fixture(field("id", non_null(named("String"))));
    // Once the interface declares "limit", Item may take it as a required Int! although Node gives
    // it type String, because only the name is matched.
    types.at("Node").fields[0].arguments.push_back(argument("limit", named("String")));
    types.at("Item").fields[0].arguments.push_back(argument("limit", non_null(named("Int"))));
    EXPECT_EQ(validate_schema_shape(types, {}, {}), std::nullopt);
}

// In this form any type-map entry may be listed as an interface. The one-argument form, shown
// later, rejects an enum listed this way.
TEST(SchemaShape, AnyRegisteredTypeServesAsInterface) {
    // An enum has no fields to demand.
    TypeMap types;
    // Color has no fields, so Item owes it nothing.
    add(types, enum_type("Color", {"RED"}));
    TypeDefinition item = type(TypeKind::Object, "Item", {field("x", named("Int"))});
    item.interfaces = {"Color"};
    add(types, std::move(item));
    EXPECT_EQ(validate_schema_shape(types, {}, {}), std::nullopt);
}

// A union member may be a key of the type map or a name in the scalar set, so Date passes through
// the third argument and Dog, found in neither, fails.
TEST(SchemaShape, UnionMembersMustBeRegistered) {
    TypeMap types;
    add(types, type(TypeKind::Object, "Cat", {field("name", named("String"))}));
    EXPECT_EQ(validate_schema_shape(types, one_union("Pet", {"Cat"}), {}), std::nullopt);
    EXPECT_EQ(validate_schema_shape(types, one_union("Pet", {"Cat", "Date"}), {"Date"}), std::nullopt);
    EXPECT_EQ(validate_schema_shape(types, one_union("Pet", {"Cat", "Dog"}), {}),
              "union 'Pet' has member 'Dog', which is not a registered type");
    // Another union is not a registered type.
    UnionMap unions = one_union("Pet", {"Other"});
    // Other appears only in the union map. That does not make it a registered type, so Pet naming
    // it is rejected.
    unions.emplace("Other", UnionDefinition{"Other", std::nullopt, {"Cat"}, false});
    EXPECT_EQ(validate_schema_shape(types, unions, {}),
              "union 'Pet' has member 'Other', which is not a registered type");
}

// The emptiness pass runs before the implementation check. Once Zed is gone the interface error
// shows, and U's unknown member is still never reached.
TEST(SchemaShape, PassesRunInOrder) {
    // An empty type is reported before a bad implementation or a bad union member.
    TypeMap types = interface_fixture(field("other", named("Int")));
    add(types, type(TypeKind::Object, "Zed"));
    EXPECT_EQ(validate_schema_shape(types, one_union("U", {"Nope"}), {}),
              "object type 'Zed' defines no fields, but the GraphQL specification requires one or more");
    // Removing Zed leaves the interface fault first in line.
    types.erase("Zed");
    EXPECT_EQ(validate_schema_shape(types, one_union("U", {"Nope"}), {}),
              "'Item' does not implement field 'id' declared by interface 'Node'");
}

// ---- What GraphQL forbids, read as the SDL prints it ---------------------------

namespace {

using dovrane_core::json::Value;
using Loc = SchemaDirectiveLocation;
using OpLoc = OperationDirectiveLocation;

// type Query { hello: String }: every case changes it once.
CompiledSchema base_schema() { return hello_schema(); }

// The explicit graphql_name overrides whatever camel-casing would derive from the Python name.
FieldDefinition named_field(std::string name, std::string graphql_name, TypeRef type_ref) {
    FieldDefinition definition = field(std::move(name), std::move(type_ref));
    definition.graphql_name = std::move(graphql_name);
    return definition;
}

// Same as named_field, but for an argument.
ArgumentDefinition named_argument(std::string name, std::string graphql_name, TypeRef type_ref) {
    ArgumentDefinition definition = argument(std::move(name), std::move(type_ref));
    definition.graphql_name = std::move(graphql_name);
    return definition;
}

// Only the type is taken from the TypeRef; graphql_name and any default are left at their
// defaults.
DirectiveFieldDefinition directive_field(std::string name, TypeRef type_ref) {
    DirectiveFieldDefinition definition;
    definition.name = std::move(name);
    definition.field_type = std::move(type_ref.type);
    return definition;
}

// Registers a schema directive under its own name; the emplace key has to equal directive.name for
// lookups by name to find it.
void add_schema_directive(CompiledSchema& schema, std::string name, std::vector<Loc> locations,
                          std::vector<DirectiveFieldDefinition> fields = {}, bool repeatable = false) {
    SchemaDirectiveDefinition directive;
    // The name is copied into the definition here because the parameter is moved out later as the
    // map key; moving first would leave this field empty.
    directive.name = name;
    directive.locations = std::move(locations);
    directive.fields = std::move(fields);
    directive.repeatable = repeatable;
    schema.schema_directives.emplace(std::move(name), std::move(directive));
}

// An applied directive is its name plus argument pairs in the given order, so a list may repeat a
// key.
AppliedDirective applied(std::string name, std::vector<std::pair<std::string, Value>> arguments = {}) {
    return AppliedDirective{std::move(name), std::move(arguments)};
}

// at() throws if Query is missing; every schema given to a case starts with it from base_schema.
TypeDefinition& query(CompiledSchema& schema) { return schema.types.at("Query"); }
// hello is Query's first field, the only one base_schema defines.
FieldDefinition& hello(CompiledSchema& schema) { return query(schema).fields.at(0); }

// Node { id: String! } and Item implementing it; cases vary either.
void add_node_and_item(CompiledSchema& schema) {
    add(schema, type(TypeKind::Interface, "Node", {field("id", "String!")}));
    add(schema, type(TypeKind::Object, "Item", {field("id", "String!")}, {"Node"}));
}

// One case: what labels a failure in the output, change mutates a fresh schema, and message is the
// exact expected text, or nullopt when the schema must pass.
struct RuleCase {
    const char* what;
    std::function<void(CompiledSchema&)> change;
    std::optional<std::string> message;
};

void expect_cases(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        // Each case starts from a new schema, so one change never leaks into the next.
        CompiledSchema schema = base_schema();
        c.change(schema);
        // The one-argument form returns the first fault it finds as text, and streaming c.what
        // names the failing case.
        EXPECT_EQ(validate_schema_shape(schema), c.message) << c.what;
    }
}

}  // namespace

// The base and the shared fixture schemas have to pass, or every case built on them would fail for
// an unrelated reason.
TEST(SchemaRules, TheBaseSchemaAndTheFixturesPass) {
    EXPECT_EQ(validate_schema_shape(base_schema()), std::nullopt);
    EXPECT_EQ(validate_schema_shape(hello_schema()), std::nullopt);
    EXPECT_EQ(validate_schema_shape(dashboard_schema()), std::nullopt);
}

// Names are checked as the SDL would print them: explicit GraphQL names as given, the rest after
// camel-casing. A type or field whose printed name starts with "__" is left out of the SDL, so its
// other names are never checked.
TEST(SchemaRules, PrintedNamesAreGraphQLNames) {
    expect_cases({
        {"type", [](CompiledSchema& s) { add(s, type(TypeKind::Object, "Caf\u00e9", {field("a", "Int")})); },
         "object type name 'Caf\u00e9' is not a GraphQL name"},
        {"empty interface name", [](CompiledSchema& s) { add(s, type(TypeKind::Interface, "", {field("a", "Int")})); },
         "interface name '' is not a GraphQL name"},
        {"explicit field name", [](CompiledSchema& s) { hello(s).graphql_name = "has space"; },
         "field 'Query.hello' is named 'has space', which is not a GraphQL name"},
        {"camel-cased input field",
         [](CompiledSchema& s) { add(s, type(TypeKind::InputObject, "In", {field("first-name", "Int")})); },
         "input field 'In.first-name' is named 'first-name', which is not a GraphQL name"},
        {"argument", [](CompiledSchema& s) { hello(s).arguments.push_back(argument("1st", "Int")); },
         "argument 'Query.hello(1st)' is named '1st', which is not a GraphQL name"},
        {"argument starting with __",
         [](CompiledSchema& s) { hello(s).arguments.push_back(named_argument("x", "__x", "Int")); },
         "argument 'Query.hello(x)' is named '__x', which starts with '__', reserved for introspection"},
        {"enum value", [](CompiledSchema& s) { add(s, enum_type("E", {"A", "a b"})); },
         "enum value 'E.a b' is named 'a b', which is not a GraphQL name"},
        {"enum value starting with __", [](CompiledSchema& s) { add(s, enum_type("E", {"__V"})); },
         "enum value 'E.__V' is named '__V', which starts with '__', reserved for introspection"},
        {"union", [](CompiledSchema& s) { add(s, union_type("U-1", {"Query"})); },
         "union name 'U-1' is not a GraphQL name"},
        {"union starting with __", [](CompiledSchema& s) { add(s, union_type("__U", {"Query"})); },
         "union name '__U' starts with '__', reserved for introspection"},
        {"scalar", [](CompiledSchema& s) { s.scalar_names.insert("Money$"); },
         "scalar name 'Money$' is not a GraphQL name"},
        {"operation directive", [](CompiledSchema& s) { add_directive(s, "has space", {OpLoc::Field}); },
         "directive name '@has space' is not a GraphQL name"},
        {"operation directive argument",
         [](CompiledSchema& s) { add_directive(s, "d", {OpLoc::Field}, {named_argument("x", "bad name", "Int")}); },
         "argument '@d(x)' is named 'bad name', which is not a GraphQL name"},
        {"schema directive field",
         [](CompiledSchema& s) {
             // With camel-casing off, the directive field keeps "__x" as its printed name and
             // falls on the introspection rule.
             add_schema_directive(s, "tag", {Loc::Object}, {directive_field("__x", "Int")});
             // With camel-casing on, "__x" would become "X" and pass, as the "__hello" case on
             // Query shows.
             s.auto_camel_case = false;
         },
         "argument '@tag(__x)' is named '__x', which starts with '__', reserved for introspection"},
        {"camel-casing makes a __ name printable", [](CompiledSchema& s) { hello(s).name = "__hello"; }, std::nullopt},
        {"a type left out of the SDL is not read",
         [](CompiledSchema& s) { add(s, type(TypeKind::Object, "__Bad name", {field("a b", "Nope")})); },
         std::nullopt},
        {"a field left out of the SDL is not read",
         [](CompiledSchema& s) { query(s).fields.push_back(named_field("x", "__bad name", "Nope")); },
         std::nullopt},
    });
}

// An enum value whose GraphQL name is exactly true, false or null cannot be told apart from those
// literals, so it is rejected.
TEST(SchemaRules, EnumValuesAreNotTrueFalseOrNull) {
    for (const char* name : {"true", "false", "null"}) {
        CompiledSchema schema = base_schema();
        TypeDefinition e = enum_type("E", {"A"});
        // Only the GraphQL name is set, so the message quotes the Python name 'E.A' beside the
        // rejected printed name.
        e.enum_values[0].graphql_name = name;
        add(schema, std::move(e));
        EXPECT_EQ(validate_schema_shape(schema),
                  "enum value 'E.A' is named '" + std::string(name) + "', which cannot name an enum value");
    }
    CompiledSchema schema = base_schema();
    // The check is case-sensitive: "True" and "NULL" are ordinary names.
    add(schema, enum_type("E", {"True", "NULL"}));
    EXPECT_EQ(validate_schema_shape(schema), std::nullopt);
}

// Two names clash when their printed forms are equal, so camel-casing can create a clash, and
// turning it off can remove one.
TEST(SchemaRules, NamesAreDistinct) {
    expect_cases({
        {"fields after camel-casing",
         [](CompiledSchema& s) {
             // "first_name" camel-cases to "firstName", equal to its neighbour's Python name.
             query(s).fields = {field("first_name", "Int"), field("firstName", "Int")};
         },
         "fields 'Query.first_name' and 'Query.firstName' are both named 'firstName'"},
        {"many fields, the twins far apart",
         [](CompiledSchema& s) {
             // 42 fields: f0 to f39, then f_3 and f_1. Both late ones camel-case onto existing
             // names, and the expected message pairs f3 with f_3, listing the earlier field first.
             auto& fields = query(s).fields;
             for (int i = 0; i < 40; ++i) fields.push_back(field("f" + std::to_string(i), "Int"));
             fields.push_back(field("f_3", "Int"));
             fields.push_back(field("f_1", "Int"));
         },
         "fields 'Query.f3' and 'Query.f_3' are both named 'f3'"},
        {"many distinct fields",
         [](CompiledSchema& s) {
             // Forty distinct names must not produce a false clash.
             for (int i = 0; i < 40; ++i) query(s).fields.push_back(field("f" + std::to_string(i), "Int"));
         },
         std::nullopt},
        {"the same fields without camel-casing",
         [](CompiledSchema& s) {
             query(s).fields = {field("first_name", "Int"), field("firstName", "Int")};
             // Without camel-casing the printed names stay "first_name" and "firstName", which
             // differ.
             s.auto_camel_case = false;
         },
         std::nullopt},
        {"arguments",
         [](CompiledSchema& s) { hello(s).arguments = {argument("x", "Int"), named_argument("y", "x", "Int")}; },
         "arguments 'Query.hello(x)' and 'Query.hello(y)' are both named 'x'"},
        {"enum values",
         [](CompiledSchema& s) {
             TypeDefinition e = enum_type("E", {"A", "B"});
             // Giving B the explicit name "A" makes it clash with value A.
             e.enum_values[1].graphql_name = "A";
             add(s, std::move(e));
         },
         "enum values 'E.A' and 'E.B' are both named 'A'"},
        {"directive fields",
         [](CompiledSchema& s) {
             // Directive fields camel-case too: "a_b" becomes "aB".
             add_schema_directive(s, "tag", {Loc::Object}, {directive_field("a_b", "Int"), directive_field("aB", "Int")});
         },
         "arguments '@tag(a_b)' and '@tag(aB)' are both named 'aB'"},
        {"a type named like a built-in scalar",
         [](CompiledSchema& s) { add(s, type(TypeKind::Object, "String", {field("a", "Int")})); },
         "'String' names both an object type and a built-in scalar"},
        {"a type and a union",
         [](CompiledSchema& s) {
             // A type and a union sharing a name collide, even though they live in separate maps.
             add(s, type(TypeKind::Object, "X", {field("a", "Int")}));
             add(s, union_type("X", {"Query"}));
         },
         "'X' names both an object type and a union"},
        {"a union and a scalar",
         [](CompiledSchema& s) {
             // A union and a registered scalar may not share a name either.
             add(s, union_type("X", {"Query"}));
             s.scalar_names.insert("X");
         },
         "'X' names both a union and a scalar"},
        {"an enum and a scalar",
         [](CompiledSchema& s) {
             // The same holds for an enum and a scalar.
             add(s, enum_type("X", {"A"}));
             s.scalar_names.insert("X");
         },
         "'X' names both an enum and a scalar"},
        {"a registered standard scalar is that scalar", [](CompiledSchema& s) { s.scalar_names.insert("String"); },
         std::nullopt},
        {"an operation and a schema directive",
         [](CompiledSchema& s) {
             // Operation and schema directives share one namespace of "@" names.
             add_directive(s, "d", {OpLoc::Field});
             add_schema_directive(s, "d", {Loc::Object});
         },
         "'@d' names both an operation directive and a schema directive"},
    });
}

TEST(SchemaRules, DirectivesTakeNoNameTheSdlAppliesItself) {
    // The SDL prints @deprecated, @specifiedBy and @oneOf uses of its own; the
    // operation directives of lowering keep their names.
    const auto operation = [](const char* name) {
        // Returns a change that adds an operation directive with the given name at the FIELD
        // location.
        return [name](CompiledSchema& s) { add_directive(s, name, {OpLoc::Field}); };
    };
    const auto schema_directive = [](const char* name) {
        return [name](CompiledSchema& s) {
            // Returns a change that adds a schema directive with the given name and one String!
            // field.
            add_schema_directive(s, name, {Loc::FieldDefinition}, {directive_field("why", "String!")});
        };
    };
    // Builds the exact message expected for a reserved name.
    const auto reserved = [](const char* name) {
        return "directive name '@" + std::string(name) +
               "' is reserved for GraphQL's own directive, which the SDL applies itself";
    };
    // Only the exact names deprecated, specifiedBy and oneOf are taken; a different case or a
    // longer name passes, and skip, include, defer and stream stay free for either kind of
    // directive.
    expect_cases({
        {"operation @deprecated", operation("deprecated"), reserved("deprecated")},
        {"operation @specifiedBy", operation("specifiedBy"), reserved("specifiedBy")},
        {"operation @oneOf", operation("oneOf"), reserved("oneOf")},
        {"schema @deprecated", schema_directive("deprecated"), reserved("deprecated")},
        {"schema @specifiedBy", schema_directive("specifiedBy"), reserved("specifiedBy")},
        {"schema @oneOf", schema_directive("oneOf"), reserved("oneOf")},
        {"another case", schema_directive("Deprecated"), std::nullopt},
        {"a longer name", operation("oneOfThem"), std::nullopt},
        {"operation @skip", operation("skip"), std::nullopt},
        {"operation @include", operation("include"), std::nullopt},
        {"operation @defer", operation("defer"), std::nullopt},
        {"operation @stream", operation("stream"), std::nullopt},
        {"schema @skip", schema_directive("skip"), std::nullopt},
        {"schema @stream", schema_directive("stream"), std::nullopt},
    });
}

// Every type a schema refers to, roots included, must be registered, and of a kind that fits where
// it is used.
TEST(SchemaRules, ReferencesNameRegisteredTypesOfTheRightKind) {
    expect_cases({
        {"query root", [](CompiledSchema& s) { s.query_type_name = "Nope"; },
         "the query root type is 'Nope', which is not a registered type"},
        {"mutation root of another kind",
         [](CompiledSchema& s) {
             add(s, type(TypeKind::InputObject, "In", {field("a", "Int")}));
             // A root that names a registered type of another kind is reported with that kind.
             s.mutation_type_name = "In";
         },
         "the mutation root type is 'In', which is an input object type, not an object type"},
        {"subscription root left out",
         [](CompiledSchema& s) {
             add(s, type(TypeKind::Object, "__Sub", {field("a", "Int")}));
             // A root whose name starts with "__" is left out of the SDL, so the reference would
             // print to nothing.
             s.subscription_type_name = "__Sub";
         },
         "the subscription root type is '__Sub', which the SDL leaves out (its name starts with '__')"},
        {"field", [](CompiledSchema& s) { hello(s).field_type = type_of("[ForwardRef('B')!]"); },
         "'Query.hello' has type 'ForwardRef('B')', which is not a registered type"},
        {"a library scalar counts only once registered", [](CompiledSchema& s) { hello(s).field_type = named("Date"); },
         "'Query.hello' has type 'Date', which is not a registered type"},
        {"built-in scalars need no registration",
         [](CompiledSchema& s) {
             // ID, Int, Float and Boolean count as registered without any entry in scalar_names.
             query(s).fields = {field("a", "ID"), field("b", "Int!"), field("c", "[Float]"), field("d", "Boolean")};
         },
         std::nullopt},
        {"output field of an input type",
         [](CompiledSchema& s) {
             add(s, type(TypeKind::InputObject, "In", {field("a", "Int")}));
             // An output field may not have an input object type.
             hello(s).field_type = named("In");
         },
         "'Query.hello' has type 'In', which is an input object type, not an output type"},
        {"argument of an object type", [](CompiledSchema& s) { hello(s).arguments = {argument("x", "Query")}; },
         "'Query.hello(x)' has type 'Query', which is an object type, not an input type"},
        {"input field of a union",
         [](CompiledSchema& s) {
             // A union cannot be the type of an input field.
             add(s, union_type("U", {"Query"}));
             add(s, type(TypeKind::InputObject, "In", {field("u", "U")}));
         },
         "'In.u' has type 'U', which is a union, not an input type"},
        {"operation directive argument",
         [](CompiledSchema& s) {
             add_node_and_item(s);
             // An interface cannot be the type of an operation-directive argument.
             add_directive(s, "d", {OpLoc::Field}, {argument("x", "Node")});
         },
         "'@d(x)' has type 'Node', which is an interface, not an input type"},
        {"schema directive field",
         [](CompiledSchema& s) { add_schema_directive(s, "tag", {Loc::Object}, {directive_field("other", "Undefined!")}); },
         "'@tag(other)' has type 'Undefined', which is not a registered type"},
        {"an interface that is an enum",
         [](CompiledSchema& s) {
             // Unlike the three-argument form, the whole-schema check demands that a listed
             // interface really be an interface.
             add(s, enum_type("Color", {"RED"}));
             query(s).interfaces = {"Color"};
         },
         "'Query' implements interface 'Color', which is an enum, not an interface"},
        {"an input type that implements",
         [](CompiledSchema& s) {
             add_node_and_item(s);
             // Only object types and interfaces may list interfaces; an input object that does is
             // rejected even when it has the matching field.
             add(s, type(TypeKind::InputObject, "In", {field("id", "String!")}, {"Node"}));
         },
         "input object type 'In' implements interface 'Node', but only object types and interfaces implement "
         "interfaces"},
        {"a union member listed twice",
         [](CompiledSchema& s) {
             add(s, type(TypeKind::Object, "A", {field("a", "Int")}));
             // Repeating a member is reported, even though both copies are valid object types.
             add(s, union_type("U", {"A", "Query", "A"}));
         },
         "union 'U' has member 'A' more than once"},
        {"a union member listed twice among many",
         [](CompiledSchema& s) {
             // Forty object types T0 to T39, then T7 a second time, so the duplicate has to be
             // found in a longer list.
             std::vector<std::string> members;
             for (int i = 0; i < 40; ++i) {
                 members.push_back("T" + std::to_string(i));
                 add(s, type(TypeKind::Object, members.back(), {field("a", "Int")}));
             }
             members.push_back("T7");
             add(s, union_type("U", std::move(members)));
         },
         "union 'U' has member 'T7' more than once"},
        {"a union member that is a scalar",
         [](CompiledSchema& s) {
             s.scalar_names.insert("Money");
             // A union member has to be an object type; a registered scalar is not enough.
             add(s, union_type("U", {"Query", "Money"}));
         },
         "union 'U' has member 'Money', which is a scalar, not an object type"},
        {"inputs reach enums and scalars",
         [](CompiledSchema& s) {
             // Input positions may reach enums, custom scalars and other input objects, wrapped in
             // lists and non-nulls.
             add(s, enum_type("E", {"A"}));
             s.scalar_names.insert("Money");
             add(s, type(TypeKind::InputObject, "In", {field("e", "E"), field("m", "[Money!]")}));
             hello(s).arguments = {argument("in", "In"), argument("e", "E")};
         },
         std::nullopt},
    });
}

// Left-out names count as absent: a type whose every field starts with "__" prints with no fields,
// and its message says so in its own wording.
TEST(SchemaRules, EveryElementHasSomethingToPrint) {
    expect_cases({
        {"every field left out",
         [](CompiledSchema& s) { add(s, type(TypeKind::Object, "X", {named_field("x", "__x", "Int")})); },
         "object type 'X' defines no fields the SDL prints (names starting with '__' are left out), but the GraphQL "
         "specification requires one or more"},
        {"every input field left out without camel-casing",
         [](CompiledSchema& s) {
             // With camel-casing off, "__x" stays as it is and the input field drops out of the
             // SDL.
             add(s, type(TypeKind::InputObject, "In", {field("__x", "Int")}));
             s.auto_camel_case = false;
         },
         "input object type 'In' defines no fields the SDL prints (names starting with '__' are left out), but the "
         "GraphQL specification requires one or more"},
        {"union without members", [](CompiledSchema& s) { add(s, union_type("U", {})); },
         "union 'U' defines no members, but the GraphQL specification requires one or more"},
        {"operation directive without locations", [](CompiledSchema& s) { add_directive(s, "d", {}); },
         "directive '@d' defines no locations, but the GraphQL specification requires one or more"},
        {"schema directive without locations", [](CompiledSchema& s) { add_schema_directive(s, "tag", {}); },
         "directive '@tag' defines no locations, but the GraphQL specification requires one or more"},
    });
    // A type without any field stays pass 1's.
    CompiledSchema schema = base_schema();
    // A type with no fields at all gets the first pass's wording, which runs before this check.
    add(schema, type(TypeKind::Object, "X"));
    EXPECT_EQ(validate_schema_shape(schema),
              "object type 'X' defines no fields, but the GraphQL specification requires one or more");
}

// The whole-schema form pairs fields and arguments by GraphQL name and compares whole types, where
// the three-argument form paired by Python name and looked only at outer nullability.
TEST(SchemaRules, ImplementationsAsGraphQLReadsThem) {
    // item and node give writable access to the fixture's two types inside the cases below.
    const auto item = [](CompiledSchema& s) -> TypeDefinition& { return s.types.at("Item"); };
    const auto node = [](CompiledSchema& s) -> TypeDefinition& { return s.types.at("Node"); };
    expect_cases({
        {"the fixture", [](CompiledSchema& s) { add_node_and_item(s); }, std::nullopt},
        {"same Python name, another GraphQL name",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             // The Python name still reads "id", but the printed name is now "ident", so Node.id
             // goes unmet.
             item(s).fields[0].graphql_name = "ident";
         },
         "'Item' does not implement field 'id' declared by interface 'Node'"},
        {"a field type that is no subtype",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             // A non-null list of Int does not match String!, although the outer nullability
             // agrees.
             item(s).fields[0].field_type = type_of("[Int]!");
         },
         "'Item.id' has type '[Int]!', which does not match type 'String!' declared by interface 'Node'"},
        {"subtypes: non-null, implementations and union members",
         [&](CompiledSchema& s) {
             // Field types may narrow: Item! fits Node because Item implements it, and [Item!]!
             // fits [U] because Item is a member of U.
             add_node_and_item(s);
             add(s, union_type("U", {"Item"}));
             node(s).fields.push_back(field("next", "Node"));
             node(s).fields.push_back(field("all", "[U]"));
             item(s).fields.push_back(field("next", "Item!"));
             item(s).fields.push_back(field("all", "[Item!]!"));
         },
         std::nullopt},
        {"a list where the interface has none",
         [&](CompiledSchema& s) {
             // A list cannot stand in for a single Node.
             add_node_and_item(s);
             node(s).fields.push_back(field("next", "Node"));
             item(s).fields.push_back(field("next", "[Item]"));
         },
         "'Item.next' has type '[Item]', which does not match type 'Node' declared by interface 'Node'"},
        {"an argument of the interface missing",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             // Every argument the interface declares has to appear on the implementing field.
             node(s).fields[0].arguments = {argument("x", "Int")};
         },
         "'Item.id' does not take argument 'x' declared by interface 'Node'"},
        {"an argument of another type",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             node(s).fields[0].arguments = {argument("x", "Int")};
             // Argument types must match exactly: Int! with a default does not fit an Int
             // argument, although it is narrower.
             item(s).fields[0].arguments = {argument_with_default("x", "Int!", "1")};
         },
         "'Item.id(x)' has type 'Int!', which does not match type 'Int' declared by interface 'Node'"},
        {"an added argument that prints as required",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             // has_default is set with no literal, so is_required() would say optional; the SDL
             // prints no default, and so this check takes it as required.
             item(s).fields[0].arguments = {argument("limit", "Int!", true)};  // a default without a literal
         },
         "'Item.id' adds required argument 'limit' not declared by interface 'Node'"},
        {"an added optional argument",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             // A printed default, or a nullable type, keeps an added argument optional.
             item(s).fields[0].arguments = {argument_with_default("limit", "Int!", "1"), argument("after", "ID")};
         },
         std::nullopt},
        {"an interface listed twice",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             // Listing an interface twice is reported.
             item(s).interfaces = {"Node", "Node"};
         },
         "'Item' implements interface 'Node' more than once"},
        {"an interface implementing itself",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             // An interface may not list itself.
             node(s).interfaces = {"Node"};
         },
         "interface 'Node' implements itself"},
        {"the interfaces of an interface",
         [&](CompiledSchema& s) {
             add_node_and_item(s);
             // Entity implements Node, so a type that implements Entity must list Node as well.
             add(s, type(TypeKind::Interface, "Entity", {field("id", "String!")}, {"Node"}));
             item(s).interfaces = {"Entity"};
         },
         "'Item' implements interface 'Entity' but not interface 'Node', which 'Entity' implements"},
    });
}

// The cases are built wide enough to cross the list sizes at which, by the test's opening comment,
// matching switches to sorted copies and binary search; the expected answers are the same as for
// short lists.
TEST(SchemaRules, LongListsAreMatchedByName) {
    // Past a few members, fields and arguments are matched through sorted
    // copies and union members by binary search; the answers stay the same.
    const auto numbered = [](const char* prefix, int count, const char* type) {
        // Makes fields named prefix0 up to prefix(count - 1), all of one type.
        std::vector<FieldDefinition> fields;
        for (int i = 0; i < count; ++i) fields.push_back(field(prefix + std::to_string(i), type));
        return fields;
    };
    const auto arguments = [](int count) {
        std::vector<ArgumentDefinition> list;
        for (int i = 0; i < count; ++i) list.push_back(argument("x" + std::to_string(i), "Int"));
        return list;
    };
    // Wide { f0 ... f19: Int, g(x0 ... x19): Int } and Impl implementing it,
    // its fields and arguments in reverse order.
    const auto wide = [&](CompiledSchema& s) {
        // Wide declares f0 to f19 and then g with arguments x0 to x19.
        std::vector<FieldDefinition> fields = numbered("f", 20, "Int");
        fields.push_back(field("g", "Int"));
        fields.back().arguments = arguments(20);
        add(s, type(TypeKind::Interface, "Wide", fields));
        // After this reversal g comes first, followed by f19 down to f0.
        std::reverse(fields.begin(), fields.end());
        // g's arguments are reversed as well, so Impl lists x19 down to x0.
        std::reverse(fields.front().arguments.begin(), fields.front().arguments.end());
        // Impl lists the same fields and arguments in the reversed order and implements Wide.
        add(s, type(TypeKind::Object, "Impl", fields, {"Wide"}));
    };
    const auto impl = [](CompiledSchema& s) -> TypeDefinition& { return s.types.at("Impl"); };
    const auto members = [&](CompiledSchema& s) {
        // Builds object types M0 to M19, each with one field, a union U of all of them, and an
        // interface HasU whose u field has type U.
        std::vector<std::string> names;
        for (const FieldDefinition& each : numbered("M", 20, "Int")) {
            names.push_back(each.name);
            add(s, type(TypeKind::Object, each.name, {field("a", "Int")}));
        }
        add(s, union_type("U", names));
        add(s, type(TypeKind::Interface, "HasU", {field("u", "U")}));
    };
    expect_cases({
        {"wide, in another order", wide, std::nullopt},
        {"wide, a field under another GraphQL name",
         [&](CompiledSchema& s) {
             wide(s);
             // Index 0 is g and index k holds f(20 - k), so index 7 is f13; renaming it leaves
             // Wide's f13 unmet.
             impl(s).fields[7].graphql_name = "other";  // f13
         },
         "'Impl' does not implement field 'f13' declared by interface 'Wide'"},
        {"wide, an argument missing",
         [&](CompiledSchema& s) {
             wide(s);
             // The front field is g, and its reversed list ends with x0, so popping the back
             // removes x0.
             impl(s).fields.front().arguments.pop_back();  // x0
         },
         "'Impl.g' does not take argument 'x0' declared by interface 'Wide'"},
        {"wide, an argument added as required under another GraphQL name",
         [&](CompiledSchema& s) {
             wide(s);
             // The Python name x5 matches a declared argument, but the printed name "extra" does
             // not, so the field counts as adding a required argument; the message quotes the
             // Python name.
             impl(s).fields.front().arguments.push_back(named_argument("x5", "extra", "Int!"));
         },
         "'Impl.g' adds required argument 'x5' not declared by interface 'Wide'"},
        {"a member of a wide union",
         [&](CompiledSchema& s) {
             members(s);
             // M13! fits U because M13 is one of U's twenty members.
             add(s, type(TypeKind::Object, "Has", {field("u", "M13!")}, {"HasU"}));
         },
         std::nullopt},
        {"no member of a wide union",
         [&](CompiledSchema& s) {
             members(s);
             // Query is not a member of U, so it does not fit.
             add(s, type(TypeKind::Object, "Has", {field("u", "Query")}, {"HasU"}));
         },
         "'Has.u' has type 'Query', which does not match type 'U' declared by interface 'HasU'"},
        {"many camel-cased directive arguments, two alike",
         [](CompiledSchema& s) {
             // arg_0 to arg_39 camel-case to arg0 to arg39, and the extra "arg17" clashes with
             // arg_17.
             std::vector<ArgumentDefinition> list;
             for (int i = 0; i < 40; ++i) list.push_back(argument("arg_" + std::to_string(i), "Int"));
             list.push_back(argument("arg17", "Int"));
             add_directive(s, "d", {OpLoc::Field}, list);
         },
         "arguments '@d(arg_17)' and '@d(arg17)' are both named 'arg17'"},
    });
}

TEST(SchemaRules, InputRules) {
    // Returns a change that adds one input object "In" with the given fields, optionally marked
    // one-of; the closure keeps its own copy of the fields, so it can run once per case.
    const auto input = [](std::vector<FieldDefinition> fields, bool one_of = false) {
        return [fields = std::move(fields), one_of](CompiledSchema& s) {
            TypeDefinition in = type(TypeKind::InputObject, "In", fields);
            in.one_of = one_of;
            add(s, std::move(in));
        };
    };
    // A non-null field without a default is required, and deprecating it is rejected below.
    FieldDefinition deprecated = field("a", "Int!");
    deprecated.deprecation_reason = "old";
    // The same field with a default is optional, so it may be deprecated.
    FieldDefinition deprecated_with_default = field_with_default("a", "Int!", "1");
    deprecated_with_default.deprecation_reason = "old";
    // One-of input fields have to be nullable and may not carry defaults, even a null one.
    expect_cases({
        {"one-of, non-null", input({field("a", "Int"), field("b", "Int!")}, true),
         "'In.b' is non-null, but the fields of one-of input object type 'In' must be nullable"},
        {"one-of, with a default", input({field_with_default("a", "Int", "null")}, true),
         "'In.a' has a default value, which the fields of one-of input object type 'In' cannot have"},
        {"one-of, nullable without defaults", input({field("a", "Int"), field("b", "[Int!]")}, true), std::nullopt},
        {"a required input field deprecated", input({deprecated}),
         "'In.a' is required and cannot be deprecated"},
        {"a deprecated input field with a default", input({deprecated_with_default}), std::nullopt},
        {"a required argument deprecated",
         [](CompiledSchema& s) {
             // A default flag without a literal prints as required, so deprecating this argument
             // is rejected.
             hello(s).arguments = {argument("x", "Int!", true)};  // no literal: the SDL prints it required
             hello(s).arguments[0].deprecation_reason = "old";
         },
         "'Query.hello(x)' is required and cannot be deprecated"},
        {"a required operation-directive argument deprecated",
         [](CompiledSchema& s) {
             add_directive(s, "d", {OpLoc::Field}, {argument("x", "Int!")});
             // Setting a reason, here an empty one, marks the argument deprecated, and a required
             // one may not be.
             s.directives.at("d").arguments[0].deprecation_reason = "";
         },
         "'@d(x)' is required and cannot be deprecated"},
        {"an input type holding itself", input({field("a", "In!")}),
         "input object type 'In' holds itself through the non-null fields 'In.a', so no value of it can be written"},
        {"two input types holding each other",
         [](CompiledSchema& s) {
             // B reaches A and A reaches B, both through non-null fields, so neither can be
             // written. C points into the cycle without being part of it. The message starts at A
             // and follows A.b then B.a.
             add(s, type(TypeKind::InputObject, "B", {field("x", "Int"), field("a", "A!")}));
             add(s, type(TypeKind::InputObject, "A", {field("b", "B!")}));
             add(s, type(TypeKind::InputObject, "C", {field("b", "B!")}));
         },
         "input object type 'A' holds itself through the non-null fields 'A.b', 'B.a', so no value of it can be "
         "written"},
        {"through a list or a nullable field", input({field("a", "[In!]!"), field("b", "In")}), std::nullopt},
    });
}

// Each applied directive has to name a registered schema directive that declares the location it
// sits at, may repeat only if repeatable, and must take exactly the declared arguments, every
// non-null one included.
TEST(SchemaRules, AppliedDirectivesMatchTheirDefinitions) {
    // Registers the schema directive "tag" at the given locations, with one required field, name:
    // String!.
    const auto with_tag = [](CompiledSchema& s, std::vector<Loc> locations, bool repeatable = false) {
        add_schema_directive(s, "tag", std::move(locations), {directive_field("name", "String!")}, repeatable);
    };
    // A well-formed use of @tag that supplies its required name argument.
    const auto tag = [] { return applied("tag", {{"name", Value(std::string("x"))}}); };
    expect_cases({
        {"not registered", [](CompiledSchema& s) { query(s).directives = {applied("nope")}; },
         "directive '@nope' applied to 'Query' is not a registered schema directive"},
        {"at a location it does not declare",
         [&](CompiledSchema& s) {
             // The message lists the declared locations in the order they were registered.
             with_tag(s, {Loc::Object, Loc::Enum});
             hello(s).directives = {tag()};
         },
         "directive '@tag' cannot be applied to 'Query.hello' (FIELD_DEFINITION); declared locations: OBJECT, ENUM"},
        {"every location the SDL prints",
         [&](CompiledSchema& s) {
             // Every location the SDL can print is declared, and one use of @tag is placed at
             // each, so none of them may be rejected.
             with_tag(s, {Loc::Schema, Loc::Scalar, Loc::Object, Loc::FieldDefinition, Loc::ArgumentDefinition,
                          Loc::Interface, Loc::Enum, Loc::EnumValue, Loc::InputObject, Loc::InputFieldDefinition});
             s.schema_applied_directives = {tag()};
             query(s).directives = {tag()};
             hello(s).directives = {tag()};
             hello(s).arguments = {argument("x", "Int")};
             hello(s).arguments[0].directives = {tag()};
             s.scalar_names.insert("Money");
             // Directives on a scalar are kept beside the type maps, keyed by the scalar's name.
             s.scalar_directives["Money"] = {tag()};
             TypeDefinition e = enum_type("E", {"A"});
             e.directives = {tag()};
             e.enum_values[0].directives = {tag()};
             add(s, std::move(e));
             TypeDefinition in = type(TypeKind::InputObject, "In", {field("a", "Int")});
             in.directives = {tag()};
             in.fields[0].directives = {tag()};
             add(s, std::move(in));
             add(s, type(TypeKind::Interface, "Node", {field("a", "Int")}));
             s.types.at("Node").directives = {tag()};
         },
         std::nullopt},
        {"on the schema",
         [&](CompiledSchema& s) {
             with_tag(s, {Loc::Object});
             // Directives on the schema itself are checked against the SCHEMA location.
             s.schema_applied_directives = {tag()};
         },
         "directive '@tag' cannot be applied to 'schema' (SCHEMA); declared locations: OBJECT"},
        {"on an enum value",
         [&](CompiledSchema& s) {
             with_tag(s, {Loc::Enum});
             TypeDefinition e = enum_type("E", {"A"});
             e.enum_values[0].directives = {tag()};
             add(s, std::move(e));
         },
         "directive '@tag' cannot be applied to 'E.A' (ENUM_VALUE); declared locations: ENUM"},
        {"on an operation directive's argument",
         [&](CompiledSchema& s) {
             with_tag(s, {Loc::FieldDefinition});
             add_directive(s, "d", {OpLoc::Field}, {argument("x", "Int")});
             // An argument of an operation directive sits at ARGUMENT_DEFINITION, as an argument
             // of a field does.
             s.directives.at("d").arguments[0].directives = {tag()};
         },
         "directive '@tag' cannot be applied to '@d(x)' (ARGUMENT_DEFINITION); declared locations: FIELD_DEFINITION"},
        {"repeated",
         [&](CompiledSchema& s) {
             with_tag(s, {Loc::Object});
             // Two uses on one element need the directive to be repeatable.
             query(s).directives = {tag(), tag()};
         },
         "directive '@tag' is applied to 'Query' more than once, but it is not repeatable"},
        {"repeated and repeatable",
         [&](CompiledSchema& s) {
             with_tag(s, {Loc::Object}, true);
             query(s).directives = {tag(), tag()};
         },
         std::nullopt},
        {"an argument it does not declare",
         [&](CompiledSchema& s) {
             with_tag(s, {Loc::Object});
             // An argument the definition does not declare is rejected, whatever its value.
             query(s).directives = {applied("tag", {{"name", Value(std::string("x"))}, {"x", Value(nullptr)}})};
         },
         "directive '@tag' applied to 'Query' has argument 'x', which '@tag' does not declare"},
        {"a non-null argument not given",
         [&](CompiledSchema& s) {
             with_tag(s, {Loc::Object});
             // Leaving out a non-null argument is rejected.
             query(s).directives = {applied("tag")};
         },
         "directive '@tag' applied to 'Query' lacks argument 'name', which is required"},
        {"keys by explicit GraphQL name or Python name",
         [&](CompiledSchema& s) {
             // page_url is keyed by its explicit name "url"; anchor_name, having no explicit name,
             // is keyed by its Python name.
             DirectiveFieldDefinition renamed = directive_field("page_url", "String!");
             renamed.graphql_name = "url";
             add_schema_directive(s, "doc", {Loc::Object}, {renamed, directive_field("anchor_name", "String")});
             query(s).directives = {applied("doc", {{"url", Value(std::string("u"))}, {"anchor_name", Value(nullptr)}})};
         },
         std::nullopt},
        {"on a type the SDL leaves out",
         [](CompiledSchema& s) {
             // Directives on a type the SDL leaves out are not checked, so even an unregistered
             // one passes.
             add(s, type(TypeKind::Object, "__Hidden", {field("a", "Int")}));
             s.types.at("__Hidden").directives = {applied("nope")};
         },
         std::nullopt},
        {"on a scalar the SDL does not print", [](CompiledSchema& s) { s.scalar_directives["Ghost"] = {applied("nope")}; },
         std::nullopt},
    });
}

// Each fault below belongs to a different pass, and removing them one at a time shows the order in
// which they are reported.
TEST(SchemaRules, PassesRunInOrderAndEachInNameOrder) {
    // A bad name (pass 4) comes before an undefined reference (pass 5), which
    // comes before a union without members (pass 6); within a pass, the first
    // section in SDL order, then by name.
    CompiledSchema schema = base_schema();
    // Four faults in one schema: a union with no members, a field whose type is not registered,
    // and two fields with invalid names.
    add(schema, union_type("Empty", {}));
    hello(schema).field_type = named("Nope");
    add(schema, type(TypeKind::Object, "Zed", {field("a b", "Int")}));
    add(schema, type(TypeKind::Object, "Bad", {field("c d", "Int")}));
    // Within the name pass, Bad sorts before Zed, so its field is reported first.
    EXPECT_EQ(validate_schema_shape(schema), "field 'Bad.c d' is named 'c d', which is not a GraphQL name");
    schema.types.erase("Bad");
    EXPECT_EQ(validate_schema_shape(schema), "field 'Zed.a b' is named 'a b', which is not a GraphQL name");
    schema.types.erase("Zed");
    // With both bad names gone, the unknown type comes next.
    EXPECT_EQ(validate_schema_shape(schema), "'Query.hello' has type 'Nope', which is not a registered type");
    hello(schema).field_type = named("String");
    // Once the reference is valid, the memberless union is all that is left.
    EXPECT_EQ(validate_schema_shape(schema),
              "union 'Empty' defines no members, but the GraphQL specification requires one or more");
    // The three passes before them come first.
    add(schema, type(TypeKind::Object, "Void"));
    // A type with no fields belongs to the first passes, so it comes before every fault above.
    EXPECT_EQ(validate_schema_shape(schema),
              "object type 'Void' defines no fields, but the GraphQL specification requires one or more");
}
