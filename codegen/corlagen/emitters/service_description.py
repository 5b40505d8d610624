"""The document itself, embedded byte for byte, and the serviceDescription() of both service
classes of every command interface, which return it whole."""

from .. import cpp
from ..output import Output

NAME = "service-description"


def outputs(document):
    package = document.package
    services = [c.name for i in package.interfaces for c in (i.sync_service, i.async_service)]
    return [Output(f"src/{cpp.stem(package)}ServiceDescription.cpp", "service_description.cpp.j2", {
        "package": package.name,
        "includes": [cpp.include(i) for i in package.interfaces],
        "services": services,
        "document_lines": cpp.string_literal_lines(document.data),
    })]
