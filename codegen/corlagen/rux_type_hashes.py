"""The data-type hashes of the rux transport's structures: a fixed 32-bit value per structure,
carried in the header of every published sample and compared by every subscriber. The values are
part of the wire format, shared with every other peer of a topic; they are not derived from the
definition, so a structure without an entry here cannot be published."""

from .errors import DefinitionError

STRUCTURES = {
    "kupolix_GuideStarStruct": 0xCCE569B9,
    "kupolix_PresetDataStruct": 0x08696F52,
    "kupolix_TrajectoryPoints": 0x1A74FFDA,
    "kupolix_TrajPointsParam": 0x79C3F33C,
    "kupolix_TrajPoliParam": 0x0A71D22F,
    "kupolix_AddPresetParam": 0x08350C73,
    "kupolix_PanelDeviceParam": 0xE9D80C5D,
    "kupolix_TorquesStruct": 0x408FF6F6,
    "kupolix_AzrotSv": 0x7756712F,
    "kupolix_AzrotForwardCommandParam": 0x910C5F05,
    "kupolix_AzrotForwardMaskParam": 0x13A59FCD,
    "kupolix_CpSv": 0x2F537697,
    "kupolix_DmSv": 0x1B9A8A84,
    "kupolix_LmSv": 0x3A03F571,
    "kupolix_RaSv": 0x6F7C0258,
    "kupolix_DsdSv": 0x22CC92C2,
    "kupolix_PsSv": 0x6BAC0BFC,
    "kupolix_ThSv": 0xE794EDF3,
    "kupolix_WfSv": 0xC74B738D,
    "kupolix_WsSv": 0x401E6DD0,
    # The test records of the Python module (tests/python/pyrec.xml).
    "pyrec_Probe": 0x5059A001,
    "pyrec_Tick": 0x5059A002,
}


def structure_hash(struct, source):
    """The hash of a structure of the model; a DefinitionError naming it when it has none."""
    try:
        return STRUCTURES[struct.traits_name]
    except KeyError:
        raise DefinitionError(source, struct.line, "rux type hash",
                              f"structure {struct.qualified_name} has no rux data-type hash") from None
