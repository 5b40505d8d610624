"""Generator of the per-type code of the interface definitions.

A definition document is read once into a typed model (``corlagen.loader.load``); each emitter
turns the model into files through templates that look like their output.
"""
