// Parses a GraphQL query (the file named on the command line; `-`, or no
// argument, reads stdin) and prints its operations and fragments, or the
// error with its locations.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "dovrane_core/document.hpp"
#include "dovrane_core/error.hpp"
#include "dovrane_core/parser.hpp"

using namespace dovrane_core;

namespace {

// Prints one line per selection, indented four spaces; nested selection sets are never descended
// into, only marked with " { ... }".
void print_selections(const document::SelectionSet& set) {
    for (const document::Selection& selection : set.selections) {
        switch (selection.kind) {
            case document::SelectionKind::Field:
                std::cout << "    " << selection.response_key();
                // For an aliased field the line reads the response key, a colon, then the field's
                // own name; an unaliased field prints the response key alone.
                if (selection.alias) std::cout << ": " << selection.name.value;
                // Only fields that have a sub-selection get the marker; leaf fields print bare.
                if (!selection.selection_set.selections.empty()) std::cout << " { ... }";
                break;
            case document::SelectionKind::FragmentSpread:
                std::cout << "    ..." << selection.name.value;
                break;
            case document::SelectionKind::InlineFragment:
                std::cout << "    ...";
                // An inline fragment without a type condition prints as "    ... { ... }".
                if (selection.type_condition) std::cout << " on " << selection.type_condition->name.value;
                std::cout << " { ... }";
                break;
        }
        std::cout << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string text;
    // The input comes from stdin when there is no argument or the argument is exactly "-".
    if (argc > 1 && std::string_view(argv[1]) != "-") {
        // Binary mode keeps the bytes unchanged, with no newline translation.
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << argv[1] << '\n';
            // Exit codes: 2 for an unreadable file, 1 for a parse error, 0 on success.
            return 2;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }

    // The result is tested for success first; error() is read only on failure and value() only on
    // success.
    auto parsed = parser::parse_document(text);
    if (!parsed) {
        const error::GraphQLError& failure = parsed.error();
        // The error code's wire name goes on one line and the message on the next; the locations
        // are optional.
        std::cout << error::error_code_wire_name(failure.code) << '\n' << failure.message << '\n';
        if (failure.locations) {
            for (const error::Location& location : *failure.locations) {
                std::cout << "at " << location.line << ':' << location.column << '\n';
            }
        }
        return 1;
    }
    const document::Document& document = *parsed.value();
    for (const document::OperationDefinition& operation : document.operations) {
        // Converts the operation's offset in the text into a line and column for the report.
        const error::Location at = document.position(operation.offset);
        std::cout << document::operation_type_name(operation.type) << ' '
                  << (operation.name ? std::string(operation.name->value) : "(anonymous)") << " at " << at.line << ':'
                  << at.column << '\n';
        for (const document::VariableDefinition& variable : operation.variables) {
            // The variable's type is rendered back as text; a default value is only flagged, not
            // printed.
            std::cout << "  $" << variable.name.value << ": " << document::type_text(*variable.type)
                      << (variable.default_value ? " (with default)" : "") << '\n';
        }
        std::cout << "  selects:\n";
        print_selections(operation.selection_set);
    }
    // Fragments are listed after every operation, each followed by its own selections.
    for (const document::FragmentDefinition& fragment : document.fragments) {
        std::cout << "fragment " << fragment.name.value << " on " << fragment.type_condition.name.value << '\n';
        print_selections(fragment.selection_set);
    }
    return 0;
}
