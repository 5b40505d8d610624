#pragma once
// The structures of kupolix, for the targets that pick one by the selector byte:
// X(name) for each, in the order of the definition document.

#define FUZZ_KUPOLIX_STRUCTS(X) \
  X(GuideStarStruct)            \
  X(PresetDataStruct)           \
  X(TrajectoryPoints)           \
  X(TrajPointsParam)            \
  X(TrajPoliParam)              \
  X(AddPresetParam)             \
  X(PanelDeviceParam)           \
  X(TorquesStruct)              \
  X(AzrotSv)                    \
  X(AzrotForwardCommandParam)   \
  X(AzrotForwardMaskParam)      \
  X(CpSv)                       \
  X(DmSv)                       \
  X(LmSv)                       \
  X(RaSv)                       \
  X(DsdSv)                      \
  X(PsSv)                       \
  X(ThSv)                       \
  X(WfSv)                       \
  X(WsSv)
