"""The DDS types of a definition: a sample class per enumeration, structure and placeholder (one per
method of every command interface), the topic data type of each structure and placeholder, and the
registration of every type object. The encoding is the hand-written XCDR codec's; each sample class
only declares its layout. Sample classes and topic data types have headers of their own: the first
are light, the second bring in the DDS library."""

from .. import cpp, dds
from ..model import Enum
from ..output import Output

NAME = "dds-types"


def outputs(document):
    package = document.package
    stem = cpp.stem(package)
    definitions = [_definition(d) for d in dds.in_dependency_order(package)]
    placeholders = [_sample(p) for p in dds.placeholders(package)]
    groups = [
        # (what, definitions, outside headers, sample header, topic data types header)
        ("the enumerations and structures", definitions, document.bindings.dds_outside_headers(), "DdsTypes", "DdsTopicDataTypes"),
    ]
    if placeholders:  # a definition without command interfaces has none
        groups.append(("the placeholders, one per method of every command interface, which nothing uses",
                       placeholders, [], "DdsPlaceholders", "DdsPlaceholderTopicDataTypes"))
    result = []
    for what, group, includes, types_name, topic_data_types_name in groups:
        types_header = dds.header(package, types_name)
        topic_data_types_header = dds.header(package, topic_data_types_name)
        samples = [d for d in group if d["fields"] is not None]
        result += [
            Output(f"include/{types_header}", "dds_types.hpp.j2", {
                "package": package.name, "what": what, "includes": includes, "definitions": group,
                "topic_data_types_header": topic_data_types_header,
            }),
            Output(f"include/{topic_data_types_header}", "dds_topic_data_types.hpp.j2", {
                "package": package.name, "what": what, "types_header": types_header, "samples": samples,
            }),
            Output(f"src/{stem}{topic_data_types_name}.cpp", "dds_topic_data_types.cpp.j2", {
                "package": package.name, "header": topic_data_types_header, "samples": samples,
            }),
        ]
    result.append(Output(f"src/{stem}_DdsTypeObjectSupport.cpp", "dds_type_object_support.cpp.j2", {
        "package": package.name,
        "headers": [dds.header(package, name) for _, _, _, name, _ in groups],
        "file": f"{package.name}/src/{stem}_DdsTypeObjectSupport",
        "definitions": definitions + placeholders,
    }))
    return result


def _definition(definition):
    if isinstance(definition, Enum):
        return {"name": definition.name, "type_name": dds.type_name(definition), "fields": None,
                "enumerators": [e.name for e in definition.enumerators]}
    return _sample(dds.sample(definition))


def _sample(sample):
    return {
        "name": sample.name,
        "type_name": sample.type_name,
        "fields": [{"name": f.name, "field": f.field, "type": f.type, **f.registration} for f in sample.fields],
        "max_size": sample.max_size,
        "bounded": "true" if sample.bounded else "false",
    }
