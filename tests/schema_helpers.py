"""Schemas declared in tests the way the host package declares them.

The decorators are the host stand-in's (`dovrane.type` and the others);
`compile` hands the declared classes to `compile_schema`, with the standard
scalars registered unless the test says otherwise.
"""
import _dovrane
from dovrane._schema import compile_schema, enum_type, input_type, interface, object_type, schema_directive
from dovrane.directive import DirectiveValue

STANDARD_SCALARS = ("String", "Int", "Float", "Boolean", "ID")

__all__ = ["STANDARD_SCALARS", "compile", "enum_type", "input_type", "interface", "object_type", "operation_directive",
           "schema_directive"]


def compile(query, *, scalar_names=STANDARD_SCALARS, **keywords):
    return compile_schema(query, scalar_names=scalar_names, **keywords)


def operation_directive(name):
    """An operation directive `@name(why: String!) on FIELD`."""
    def apply(value: DirectiveValue[str], why: str):
        pass

    return _dovrane.describe_operation_directive(apply, locations=["FIELD"], name=name)
