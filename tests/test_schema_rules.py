"""compile_schema refuses what GraphQL forbids in the schema its SDL prints: each rule through the declarations
that break it, and the same first problem whatever order the declarations come in; and where it stays narrower
than GraphQL (the README lists these)."""
import dataclasses
import enum
import importlib.util
from typing import Annotated, Optional, Union

import pytest

import _dovrane
import _dovrane_testing as testing
import dovrane
from dovrane._enum import EnumValueDefinition
from dovrane._maybe import Maybe
from dovrane._resolver import Argument, Parent
from dovrane._union import UnionDefinition
from dovrane.directive import DirectiveValue
from schema_helpers import compile, enum_type, input_type, interface, object_type, schema_directive


@object_type
class Query:
    hello: str


@schema_directive(locations=["SCALAR", "SCHEMA"])
class Tag:
    name: str


@interface
class Node:
    id: str


def unresolved_type():
    @dataclasses.dataclass
    class Late:
        b: Optional["B"]  # noqa: F821

    Late.__dovrane_type_info__ = _dovrane.process_type(Late, kind="type", directives=[],
                                                       allow_unresolved_annotations=True)
    return dict(types=[Late])


def type_named_cafe():
    @object_type(name="Caf\u00e9")
    class Cafe:
        a: int

    return dict(types=[Cafe])


def field_named_with_a_space():
    @object_type
    class Thing:
        a: int = dovrane.field(graphql_name="has space")

    return dict(types=[Thing])


def argument_named_empty():
    def resolve(root: Parent["Thing"], n: Annotated[int, Argument(name="")]) -> int:
        return n

    @object_type
    class Thing:
        b: int = dovrane.field(resolver=resolve)

    return dict(types=[Thing])


def enum_value_named_true():
    @enum_type
    class Answer(enum.Enum):
        YES = EnumValueDefinition(1, graphql_name="true")

    return dict(types=[Answer])


def directive_field_of_an_undefined_type():
    @schema_directive(locations=["OBJECT"])
    class Bad:
        other: "Undefined"  # noqa: F821

    return dict(schema_directives=[Bad])


def only_introspection_fields():
    @object_type
    class Hidden:
        secret: int = dovrane.field(graphql_name="__secret")

    return dict(types=[Hidden])


def operation_directive_without_locations():
    def shout(value: DirectiveValue[str]):
        return value

    return dict(directives=[_dovrane.describe_operation_directive(shout, locations=[])])


def schema_directive_without_locations():
    @schema_directive(locations=[])
    class Nowhere:
        pass

    return dict(schema_directives=[Nowhere])


def implementation_renamed():
    @object_type
    class Item(Node):
        id: str = dovrane.field(graphql_name="ident")

    return dict(types=[Node, Item])


def field_of_an_input_type():
    @input_type
    class Filter:
        text: str

    @object_type
    class Thing:
        filter: Filter

    return dict(types=[Filter, Thing])


def one_of_with_a_required_field():
    @input_type(one_of=True)
    class Key:
        isbn: str

    def resolve(root: Parent["Thing"], key: Key) -> int:
        return 0

    @object_type
    class Thing:
        by_key: int = dovrane.field(resolver=resolve)

    return dict(types=[Key, Thing])


def directive_at_an_undeclared_location():
    @object_type
    class Thing:
        a: int = dovrane.field(directives=[Tag("x")])

    return dict(types=[Thing], schema_directives=[Tag])


def directive_not_registered():
    @object_type(directives=[Tag("x")])
    class Thing:
        a: int

    return dict(types=[Thing])


@pytest.mark.parametrize("declare, message", [
    (type_named_cafe, "object type name 'Caf\u00e9' is not a GraphQL name"),
    (field_named_with_a_space, "field 'Thing.a' is named 'has space', which is not a GraphQL name"),
    (argument_named_empty, "argument 'Thing.b(n)' is named '', which is not a GraphQL name"),
    (enum_value_named_true, "enum value 'Answer.YES' is named 'true', which cannot name an enum value"),
    (unresolved_type, "'Late.b' has type 'ForwardRef('B')', which is not a registered type"),
    (directive_field_of_an_undefined_type, "'@bad(other)' has type 'Undefined', which is not a registered type"),
    (field_of_an_input_type, "'Thing.filter' has type 'Filter', which is an input object type, not an output type"),
    (only_introspection_fields, "object type 'Hidden' defines no fields the SDL prints (names starting with '__' "
                                "are left out), but the GraphQL specification requires one or more"),
    (operation_directive_without_locations,
     "directive '@shout' defines no locations, but the GraphQL specification requires one or more"),
    (schema_directive_without_locations,
     "directive '@nowhere' defines no locations, but the GraphQL specification requires one or more"),
    (implementation_renamed, "'Item' does not implement field 'id' declared by interface 'Node'"),
    (one_of_with_a_required_field,
     "'Key.isbn' is non-null, but the fields of one-of input object type 'Key' must be nullable"),
    (directive_at_an_undeclared_location,
     "directive '@tag' cannot be applied to 'Thing.a' (FIELD_DEFINITION); declared locations: SCALAR, SCHEMA"),
    (directive_not_registered, "directive '@tag' applied to 'Thing' is not a registered schema directive"),
], ids=lambda value: value.__name__ if callable(value) else "")
def test_declarations_graphql_forbids_are_schema_errors(declare, message):
    with pytest.raises(_dovrane.SchemaError) as raised:
        compile(Query, **declare())
    assert str(raised.value) == message


def test_a_root_type_must_be_a_declared_object_type():
    with pytest.raises(_dovrane.SchemaError) as raised:
        compile(Query, mutation=Node, types=[])
    assert str(raised.value) == "the mutation root type is 'Node', which is an interface, not an object type"


def test_the_first_problem_does_not_depend_on_the_order_of_declarations():
    @object_type
    class Zed:
        a: int = dovrane.field(graphql_name="a b")

    @object_type
    class Yak:
        a: int = dovrane.field(graphql_name="c-d")

    (late,) = unresolved_type()["types"]  # 'Late.b' names an unknown type, which a later pass finds
    for types in ([late, Zed, Yak], [Yak, late, Zed], [Zed, Yak, late]):
        with pytest.raises(_dovrane.SchemaError) as raised:
            compile(Query, types=types)
        assert str(raised.value) == "field 'Yak.a' is named 'c-d', which is not a GraphQL name"


# ---------------------------------------------------------------------------
# Narrower than GraphQL; the README lists these.

def graphql_problems(sdl):
    """graphql-core's verdict on SDL text: its validation messages, or None when graphql-core is not installed."""
    if importlib.util.find_spec("graphql") is None:
        return None
    import graphql

    return [error.message for error in graphql.validate_schema(graphql.build_schema(sdl))]


def sdl_blocks(schema):
    """The SDL's sections, by their first line."""
    return {block.split("\n", 1)[0]: block for block in _dovrane.render_sdl(schema).split("\n\n")}


def test_a_later_definition_of_a_name_replaces_the_earlier_silently():
    # Types and operation directives: test_compile_schema.py.
    @object_type
    class Cat:
        name: str

    @object_type
    class Dog:
        name: str

    @object_type
    class Bird:
        name: str

    @schema_directive(locations=["OBJECT"], name="mark")
    class Mark:
        weight: int

    @schema_directive(locations=["FIELD_DEFINITION"], name="mark")
    class Label:
        text: str

    schema = compile(Query, types=[Cat, Dog, Bird], schema_directives=[Mark, Label],
                     unions=[Annotated[Union[Cat, Dog], UnionDefinition(name="Pet")],
                             Annotated[Union[Dog, Bird], UnionDefinition(name="Pet")]])
    assert [line for line in sdl_blocks(schema) if "Pet" in line or "@mark" in line] == [
        "union Pet = Dog | Bird", "directive @mark(text: String!) on FIELD_DEFINITION"]

    # What the earlier one allowed is judged by the later one.
    @object_type(directives=[Mark(1)])
    class Marked:
        a: int

    with pytest.raises(_dovrane.SchemaError) as raised:
        compile(Query, types=[Marked], schema_directives=[Mark, Label])
    assert str(raised.value) == ("directive '@mark' cannot be applied to 'Marked' (OBJECT); declared locations: "
                                 "FIELD_DEFINITION")


def test_double_underscore_types_and_fields_are_left_out_of_the_sdl_and_arguments_refused():
    @input_type
    class Filter:
        text: str
        secret: Optional[str] = dovrane.field(default=None, graphql_name="__secret")

    def resolve_search(root: Parent["Finder"], filter: Filter) -> int:
        return 0

    @object_type
    class Finder:
        search: int = dovrane.field(resolver=resolve_search)
        hidden: int = dovrane.field(default=0, graphql_name="__hidden")

    @object_type(name="__Meta")
    class Meta:
        a: int

    blocks = sdl_blocks(compile(Query, types=[Filter, Finder, Meta]))
    assert blocks["input Filter {"] == "input Filter {\n  text: String!\n}"
    assert blocks["type Finder {"] == "type Finder {\n  search(filter: Filter!): Int!\n}"
    assert not any("Meta" in line for line in blocks)

    # A type only while nothing refers to it.
    @object_type
    class Holder:
        meta: Optional[Meta] = None

    with pytest.raises(_dovrane.SchemaError) as raised:
        compile(Query, types=[Meta, Holder])
    assert str(raised.value) == "'Holder.meta' has type '__Meta', which the SDL leaves out (its name starts with '__')"

    def resolve_count(root: Parent["Counter"], n: Annotated[int, Argument(name="__n")]) -> int:
        return n

    @object_type
    class Counter:
        count: int = dovrane.field(resolver=resolve_count)

    with pytest.raises(_dovrane.SchemaError) as raised:
        compile(Query, types=[Counter])
    assert str(raised.value) == "argument 'Counter.count(n)' is named '__n', which starts with '__', reserved for " \
                                "introspection"


def interface_field_under_another_python_name():
    @interface(name="Entity")
    class Declared:
        id: str

    @object_type
    class Item(Declared):
        pass

    # The schema's interface 'Entity' is this later definition: it prints the same field under another Python name.
    @interface(name="Entity")
    class Renamed:
        ident: str = dovrane.field(graphql_name="id")

    return [Declared, Item, Renamed]


def required_argument_under_another_python_name():
    def shape_size(root: Parent["Shape"], n: int) -> int:
        return n

    @interface
    class Shape:
        size: int = dovrane.field(resolver=shape_size)

    def box_size(root: Parent["Box"], amount: Annotated[int, Argument(name="n")]) -> int:
        return amount

    @object_type
    class Box(Shape):
        size: int = dovrane.field(resolver=box_size)

    return [Shape, Box]


@pytest.mark.parametrize("declare, message", [
    (interface_field_under_another_python_name, "'Item' does not implement field 'ident' declared by interface "
                                                "'Entity'"),
    (required_argument_under_another_python_name, "'Box.size' adds required argument 'amount' not declared by "
                                                  "interface 'Shape'"),
], ids=lambda value: value.__name__ if callable(value) else "")
def test_an_implementation_is_matched_to_its_interface_by_python_names(declare, message):
    types = declare()
    with pytest.raises(_dovrane.SchemaError) as raised:
        compile(Query, types=types)
    assert str(raised.value) == message
    # GraphQL, which sees only the printed names, takes the schema.
    infos = [cls.__dovrane_type_info__ for cls in [Query, *types]]
    assert graphql_problems(testing.unchecked_sdl("Query", infos, [])) in ([], None)


def test_one_of_outside_input_types_is_kept_and_never_printed():
    @object_type(one_of=True)
    class Shelf:
        a: int

    @interface(one_of=True)
    class Thing:
        b: int

    @input_type(one_of=True)
    class Key:
        isbn: Maybe[str]

    def resolve_find(root: Parent["Finder"], key: Key) -> int:
        return 0

    @object_type
    class Finder:
        find: int = dovrane.field(resolver=resolve_find)

    assert [cls.__dovrane_type_info__.one_of for cls in (Shelf, Thing, Key)] == [True, True, True]
    blocks = sdl_blocks(compile(Query, types=[Shelf, Thing, Key, Finder]))
    assert "type Shelf {" in blocks and "interface Thing {" in blocks and "input Key @oneOf {" in blocks


def test_a_directive_instance_lacking_a_field_raises_attribute_error_where_it_is_applied():
    lacking = Tag("x")
    del lacking.name
    with pytest.raises(AttributeError, match="'Tag' object has no attribute 'name'"):
        object_type(directives=[lacking])(type("Tagged", (), {"__annotations__": {"a": int}}))
    for keywords in (dict(schema_applied_directives=[lacking]), dict(scalar_directives=[("Money", [lacking])])):
        with pytest.raises(AttributeError, match="'Tag' object has no attribute 'name'"):
            compile(Query, schema_directives=[Tag], **keywords)
