// _dovrane_testing: the compiled schema out of Python's sight: whether a
// CompiledSchema keeps its validation index, and the SDL that declarations
// would print were they compiled without the checks, for another GraphQL
// library to judge.
#include <Python.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "binding/arguments.hpp"
#include "binding/classes.hpp"
#include "binding/objects.hpp"
#include "dovrane_core/builtin_scalars.hpp"
#include "dovrane_core/schema.hpp"
#include "dovrane_core/sdl.hpp"
#include "src/compiled_schema.hpp"
#include "src/type_info.hpp"
#include "src/union_info.hpp"
#include "testing/probes.hpp"

namespace _dovrane::testing {

namespace {

using binding::Ref;
namespace schema = dovrane_core::schema;

// carries_validation_index(schema): whether the record behind a
// CompiledSchema keeps the index that validation reads.
constexpr binding::Parameter carries_validation_index_parameters[] = {binding::required("schema")};
binding::Result<Ref> carries_validation_index(PyObject*, binding::Arguments& arguments) {
    DOVRANE_ASSIGN_OR_RETURN(const schema::CompiledSchema* compiled,
                             arguments.convert(0, compiled_schema::compiled_schema_of));
    return binding::boolean(compiled->validation_index != nullptr);
}
constexpr binding::Function carries_validation_index_function = {
    binding::signature("carries_validation_index", carries_validation_index_parameters),
    DOVRANE_DOC("carries_validation_index(schema)", "Whether a CompiledSchema keeps its validation index."),
    carries_validation_index,
};

// Each info's definition under its name, the last of a name winning.
template <class Definition, auto DefinitionOf>
binding::Status add_definitions(PyObject* infos, std::map<std::string, Definition, std::less<>>& definitions) {
    return binding::for_each_item(infos, [&](PyObject* info) -> binding::Status {
        DOVRANE_ASSIGN_OR_RETURN(const Definition* definition, DefinitionOf(info));
        definitions.insert_or_assign(definition->name, *definition);
        return {};
    });
}

// unchecked_sdl(query_type_name, types, unions): the SDL of a schema of these
// TypeInfos and UnionInfos, the standard scalars and the library scalars they
// reference, assembled as compile_schema does but never checked.
constexpr binding::Parameter unchecked_sdl_parameters[] = {
    binding::required("query_type_name"),
    binding::required("types"),
    binding::required("unions"),
};
binding::Result<Ref> unchecked_sdl(PyObject*, binding::Arguments& arguments) {
    schema::CompiledSchema compiled;
    DOVRANE_ASSIGN_OR_RETURN(std::string_view query_type_name, arguments.convert(0, binding::to_str));
    compiled.query_type_name = std::string(query_type_name);
    DOVRANE_TRY((add_definitions<schema::TypeDefinition, type_info::type_definition_of>(arguments[1],
                                                                                         compiled.types)));
    DOVRANE_TRY((add_definitions<schema::UnionDefinition, union_info::union_definition_of>(arguments[2],
                                                                                           compiled.unions)));
    for (std::string_view name : dovrane_core::builtin_scalars::standard) compiled.scalar_names.emplace(name);
    schema::add_library_scalars(compiled);
    return binding::new_str(dovrane_core::sdl::render_sdl(compiled));
}
constexpr binding::Function unchecked_sdl_function = {
    binding::signature("unchecked_sdl", unchecked_sdl_parameters),
    DOVRANE_DOC("unchecked_sdl(query_type_name, types, unions)",
                "The SDL of a schema of these TypeInfos and UnionInfos, never checked."),
    unchecked_sdl,
};

const Registration schema_probe_registrations[] = {
    {"carries_validation_index", &binding::method_def<carries_validation_index_function>},
    {"unchecked_sdl", &binding::method_def<unchecked_sdl_function>},
};

}  // namespace

std::span<const Registration> schema_probes() { return schema_probe_registrations; }

}  // namespace _dovrane::testing
