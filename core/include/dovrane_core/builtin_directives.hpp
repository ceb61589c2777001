// GraphQL's own directives: the four every operation may use without the
// schema declaring them, and the three the SDL applies itself (`sdl_applied`).
// Of the four, lowering applies @skip and @include, and @defer and @stream mark
// fields for incremental delivery. Validation checks @defer and @stream against
// this table and leaves @skip and @include to lowering; lowering reads all four
// and carries every other directive into the plan.
#pragma once

#include <span>
#include <string_view>

#include "dovrane_core/builtin_scalars.hpp"
#include "dovrane_core/schema.hpp"

namespace dovrane_core::builtin_directives {

struct BuiltinArgument {
    std::string_view name;
    std::string_view type_name;      // one of GraphQL's own scalars, never wrapped in a list
    bool non_null = false;
    std::string_view default_value;  // GraphQL literal text; empty when there is none
};

struct BuiltinDirective {
    std::string_view name;  // without "@"
    std::span<const BuiltinArgument> arguments;
    // Where it may stand. Validation checks no location of @skip and
    // @include; lowering applies them on fragment definitions too.
    std::span<const schema::OperationDirectiveLocation> locations;
};

inline constexpr std::string_view if_argument = "if";
inline constexpr std::string_view label_argument = "label";
inline constexpr std::string_view initial_count_argument = "initialCount";

// `if` is required of @skip and @include; an absent `if` leaves @defer and
// @stream active, and nullable types let lowering report a null itself.
inline constexpr BuiltinArgument condition_arguments[] = {{if_argument, builtin_scalars::boolean_name, true, ""}};
inline constexpr BuiltinArgument defer_arguments[] = {{if_argument, builtin_scalars::boolean_name, false, "true"},
                                                      {label_argument, builtin_scalars::string_name, false, ""}};
inline constexpr BuiltinArgument stream_arguments[] = {{if_argument, builtin_scalars::boolean_name, false, "true"},
                                                       {label_argument, builtin_scalars::string_name, false, ""},
                                                       {initial_count_argument, builtin_scalars::int_name, false, "0"}};

inline constexpr schema::OperationDirectiveLocation condition_locations[] = {
    schema::OperationDirectiveLocation::Field, schema::OperationDirectiveLocation::FragmentDefinition,
    schema::OperationDirectiveLocation::FragmentSpread, schema::OperationDirectiveLocation::InlineFragment};
inline constexpr schema::OperationDirectiveLocation fragment_locations[] = {
    schema::OperationDirectiveLocation::FragmentSpread, schema::OperationDirectiveLocation::InlineFragment};
inline constexpr schema::OperationDirectiveLocation field_locations[] = {schema::OperationDirectiveLocation::Field};

inline constexpr BuiltinDirective directives[] = {
    {"skip", condition_arguments, condition_locations},
    {"include", condition_arguments, condition_locations},
    {"defer", defer_arguments, fragment_locations},
    {"stream", stream_arguments, field_locations},
};

inline constexpr const BuiltinDirective& skip = directives[0];
inline constexpr const BuiltinDirective& include = directives[1];
inline constexpr const BuiltinDirective& defer = directives[2];
inline constexpr const BuiltinDirective& stream = directives[3];

// The directives the SDL applies itself: @deprecated to deprecated elements,
// @specifiedBy to scalars with a URL, @oneOf to one-of input types. It prints
// no definition of them, so a directive of the schema that took one of these
// names would print a definition that the SDL's own uses do not fit.
inline constexpr std::string_view deprecated_name = "deprecated";
inline constexpr std::string_view specified_by_name = "specifiedBy";
inline constexpr std::string_view one_of_name = "oneOf";
inline constexpr std::string_view sdl_applied[] = {deprecated_name, specified_by_name, one_of_name};

constexpr bool is_sdl_applied(std::string_view name) {
    for (std::string_view applied : sdl_applied) {
        if (applied == name) return true;
    }
    return false;
}

// The one of the four of that name, compared byte for byte, or null.
constexpr const BuiltinDirective* find(std::string_view name) {
    for (const BuiltinDirective& directive : directives) {
        if (directive.name == name) return &directive;
    }
    return nullptr;
}

constexpr const BuiltinArgument* find_argument(const BuiltinDirective& directive, std::string_view name) {
    for (const BuiltinArgument& argument : directive.arguments) {
        if (argument.name == name) return &argument;
    }
    return nullptr;
}

constexpr bool allows(const BuiltinDirective& directive, schema::OperationDirectiveLocation location) {
    for (schema::OperationDirectiveLocation candidate : directive.locations) {
        if (candidate == location) return true;
    }
    return false;
}

}  // namespace dovrane_core::builtin_directives
