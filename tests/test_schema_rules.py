"""compile_schema refuses what GraphQL forbids in the schema its SDL prints: each rule through the declarations
that break it, and the same first problem whatever order the declarations come in; and where it stays narrower
than GraphQL (the README lists these)."""
import dataclasses
import enum
import importlib.util
import inspect
from typing import Annotated, Optional, Union

import pytest

import _dovrane
import _dovrane_testing as testing
import dovrane
from dovrane._enum import EnumValueDefinition
from dovrane._error import GraphQLError
from dovrane._maybe import Maybe
from dovrane._resolver import Argument, Parent
from dovrane._union import UnionDefinition
from dovrane.directive import DirectiveValue
from schema_helpers import (compile, enum_type, input_type, interface, object_type, operation_directive,
                            schema_directive)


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
# Implementations: an implementing field's type may narrow the interface's (through lists and non-null, to an
# implementing type, to a member of a union); its arguments keep the interface's types, and those it adds are
# optional; it implements what its interfaces implement.

def graphql_problems(sdl):
    """graphql-core's verdict on SDL text: its validation messages, or None when graphql-core is not installed."""
    if importlib.util.find_spec("graphql") is None:
        return None
    import graphql

    return [error.message for error in graphql.validate_schema(graphql.build_schema(sdl))]


@interface
class Animal:
    name: str


@interface
class Pup(Animal):
    pass


@object_type
class Dog(Animal):
    pass


@object_type
class Cat(Animal):
    pass


@object_type
class Bird:
    name: str


PET = Annotated[Union[Cat, Dog], UnionDefinition(name="Pet")]
BIRDS = Annotated[Union[Bird, Cat], UnionDefinition(name="Birds")]
ANIMALS = [Animal, Pup, Dog, Cat, Bird]


def declared_class(decorator, name, bases, annotations, values=None):
    return decorator(type(name, bases, {"__annotations__": annotations, "__module__": __name__, **(values or {})}))


def pet_fields(declared, own):
    """interface Owner { pet }, type Keeper implements Owner { pet }, with these types."""
    def declare():
        owner = declared_class(interface, "Owner", (), {"pet": declared})
        return [owner, declared_class(object_type, "Keeper", (owner,), {"pet": own})]

    return declare


def resolver(*parameters):
    """A resolver whose GraphQL arguments are these (name, annotation) or (name, annotation, default)."""
    def resolve(**arguments):
        return 0

    resolve.__annotations__ = {name: annotation for name, annotation, *_ in parameters}
    resolve.__signature__ = inspect.Signature([
        inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, annotation=annotation, default=default[0] if default
                          else inspect.Parameter.empty) for name, annotation, *default in parameters])
    return resolve


def size_arguments(declared, own):
    """interface Shape { size(...) }, type Box implements Shape { size(...) }, with these arguments."""
    def declare():
        shape = declared_class(interface, "Shape", (), {"size": int},
                               {"size": dovrane.field(resolver=resolver(*declared))})
        return [shape, declared_class(object_type, "Box", (shape,), {"size": int},
                                      {"size": dovrane.field(resolver=resolver(*own))})]

    return declare


def transitive(declared_against_it):
    """interface Named implements Node; type Person implements Named, declared against it or against an earlier
    'Named' that implemented nothing."""
    def declare():
        named = declared_class(interface, "Named", (Node,), {"title": str})
        if declared_against_it:
            return [Node, named, declared_class(object_type, "Person", (named,), {})]
        earlier = declared_class(interface, "Named", (), {"title": str})
        return [Node, earlier, declared_class(object_type, "Person", (earlier,), {"id": str}), named]

    return declare


MISMATCH = "'{}' has type '{}', which does not match type '{}' declared by interface '{}'"


@pytest.mark.parametrize("declare, message", [
    # Field types.
    pytest.param(pet_fields(Optional[Animal], Optional[Dog]), None, id="field: an implementing object"),
    pytest.param(pet_fields(Optional[Animal], Dog), None, id="field: non-null for nullable"),
    pytest.param(pet_fields(Optional[list[Optional[Animal]]], list[Dog]), None, id="field: through lists and non-null"),
    pytest.param(pet_fields(Animal, Pup), None, id="field: an interface that implements it"),
    pytest.param(pet_fields(PET, Cat), None, id="field: a member of the union"),
    pytest.param(pet_fields(list[PET], list[Dog]), None, id="field: a member of the union in a list"),
    pytest.param(pet_fields(Animal, Bird), MISMATCH.format("Keeper.pet", "Bird!", "Animal!", "Owner"),
                 id="field: an object that does not implement it"),
    pytest.param(pet_fields(Dog, Animal), MISMATCH.format("Keeper.pet", "Animal!", "Dog!", "Owner"),
                 id="field: an interface for one of its objects"),
    pytest.param(pet_fields(PET, Bird), MISMATCH.format("Keeper.pet", "Bird!", "Pet!", "Owner"),
                 id="field: an object outside the union"),
    pytest.param(pet_fields(PET, BIRDS), MISMATCH.format("Keeper.pet", "Birds!", "Pet!", "Owner"),
                 id="field: another union"),
    pytest.param(pet_fields(Animal, Optional[Dog]), "'Keeper.pet' is nullable, but interface 'Owner' declares it as "
                 "non-null", id="field: nullable for non-null"),
    pytest.param(pet_fields(list[Dog], list[Optional[Dog]]), MISMATCH.format("Keeper.pet", "[Dog]!", "[Dog!]!",
                                                                             "Owner"),
                 id="field: nullable items for non-null ones"),
    pytest.param(pet_fields(list[Animal], Dog), MISMATCH.format("Keeper.pet", "Dog!", "[Animal!]!", "Owner"),
                 id="field: one for a list"),
    pytest.param(pet_fields(Animal, list[Dog]), MISMATCH.format("Keeper.pet", "[Dog!]!", "Animal!", "Owner"),
                 id="field: a list for one"),
    # Argument types.
    pytest.param(size_arguments([("n", Optional[int], 1)], [("n", Optional[int], 2)]), None,
                 id="argument: the same type, another default"),
    pytest.param(size_arguments([("n", list[Optional[str]])], [("n", list[Optional[str]])]), None,
                 id="argument: the same list type"),
    pytest.param(size_arguments([("n", Optional[int], None)], [("n", int)]),
                 MISMATCH.format("Box.size(n)", "Int!", "Int", "Shape"), id="argument: non-null for nullable"),
    pytest.param(size_arguments([("n", int)], [("n", Optional[int], None)]),
                 MISMATCH.format("Box.size(n)", "Int", "Int!", "Shape"), id="argument: nullable for non-null"),
    pytest.param(size_arguments([("n", int)], [("n", str)]), MISMATCH.format("Box.size(n)", "String!", "Int!", "Shape"),
                 id="argument: another named type"),
    pytest.param(size_arguments([("n", list[int])], [("n", list[Optional[int]])]),
                 MISMATCH.format("Box.size(n)", "[Int]!", "[Int!]!", "Shape"), id="argument: nullable items"),
    pytest.param(size_arguments([("n", Optional[int], None)], []),
                 "'Box.size' does not take argument 'n' declared by interface 'Shape'", id="argument: left out"),
    # Arguments the implementation adds.
    pytest.param(size_arguments([], [("extra", Optional[int], None)]), None, id="argument: an added nullable argument"),
    pytest.param(size_arguments([], [("extra", int, 3)]), None,
                 id="argument: an added non-null argument with a default"),
    pytest.param(size_arguments([("n", int)], [("n", int), ("extra", int)]),
                 "'Box.size' adds required argument 'extra' not declared by interface 'Shape'",
                 id="argument: an added required argument"),
    # Interfaces of interfaces.
    pytest.param(transitive(declared_against_it=True), None, id="an interface's interface implemented too"),
    pytest.param(transitive(declared_against_it=False),
                 "'Person' implements interface 'Named' but not interface 'Node', which 'Named' implements",
                 id="an interface's interface left out"),
])
def test_implementation_rules(declare, message):
    types = [*ANIMALS, *declare()]
    if message is None:
        schema = compile(Query, types=types, unions=[PET, BIRDS])
        assert graphql_problems(_dovrane.render_sdl(schema)) in ([], None)
        return
    with pytest.raises(_dovrane.SchemaError) as raised:
        compile(Query, types=types, unions=[PET, BIRDS])
    assert str(raised.value) == message
    # GraphQL refuses what the SDL would print.
    infos = [cls.__dovrane_type_info__ for cls in [Query, *types]]
    assert graphql_problems(testing.unchecked_sdl("Query", infos, [_dovrane.describe_union(PET),
                                                                 _dovrane.describe_union(BIRDS)])) != []


# ---------------------------------------------------------------------------
# Narrower than GraphQL; the README lists these.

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
    return size_arguments([("n", int)], [("amount", Annotated[int, Argument(name="n")])])()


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


@pytest.mark.parametrize("name", ["deprecated", "specifiedBy", "oneOf"])
def test_a_directive_under_a_name_the_sdl_applies_is_refused_though_graphql_takes_its_definition(name):
    # Refused as an operation and as a schema directive alike: test_compile_schema.py.
    with pytest.raises(_dovrane.SchemaError):
        compile(Query, directives=[operation_directive(name)])
    assert graphql_problems(f"directive @{name}(why: String!) on FIELD\n\ntype Query {{\n  hello: String!\n}}\n") \
        in ([], None)


@object_type(name="Query")
class Shelf:
    hello: str
    items: list[str]


def lowered(document):
    return [(field.response_key, field.is_deferred, field.defer_label, field.is_streamed, field.stream_initial_count)
            for field in _dovrane.lower_document(document, variable_values={})[1]]


@pytest.mark.parametrize("name, graphql_use, plan, registered_use, refused_by, message", [
    ("skip", "{ hello @skip(if: true) }", [], '{ hello @skip(why: "x") }', "lowering",
     "@skip requires an 'if' argument"),
    ("include", "{ hello @include(if: false) }", [], '{ hello @include(why: "x") }', "lowering",
     "@include requires an 'if' argument"),
    ("defer", '{ ... @defer(label: "l") { hello } }', [("hello", True, "l", False, None)],
     '{ ... @defer(why: "x") { hello } }', "validation", "unknown argument 'why' on '@defer'"),
    ("stream", "{ items @stream(initialCount: 1) }", [("items", False, None, True, 1)], '{ items @stream(why: "x") }',
     "validation", "unknown argument 'why' on '@stream'"),
], ids=["skip", "include", "defer", "stream"])
def test_an_operation_directive_under_a_name_of_graphqls_own_prints_as_registered_while_requests_use_graphqls(
        name, graphql_use, plan, registered_use, refused_by, message):
    schema = compile(Shelf, directives=[operation_directive(name)])
    assert f"directive @{name}(why: String!) on FIELD" in sdl_blocks(schema)
    document = _dovrane.parse_query(graphql_use)
    assert _dovrane.validate_document(document, schema) is None
    assert lowered(document) == plan
    document = _dovrane.parse_query(registered_use)
    if refused_by == "lowering":
        assert _dovrane.validate_document(document, schema) is None
        with pytest.raises(GraphQLError) as raised:
            lowered(document)
    else:
        with pytest.raises(GraphQLError) as raised:
            _dovrane.validate_document(document, schema)
    assert raised.value.message == message
