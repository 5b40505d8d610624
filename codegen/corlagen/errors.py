"""The one error a malformed definition document raises."""


class DefinitionError(Exception):
    """A definition document breaks a rule; names the line and the rule."""

    def __init__(self, source, line, rule, detail):
        super().__init__(f"{source}:{line}: {rule}: {detail}")
        self.source = source
        self.line = line
        self.rule = rule
        self.detail = detail
