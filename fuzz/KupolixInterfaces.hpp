#pragma once
// The command interfaces of kupolix, for the targets that pick one by the selector byte:
// X(name) for each, in the order of the definition document.

#define FUZZ_KUPOLIX_INTERFACES(X) \
  X(AzrotCmds)                     \
  X(CpCmds)                        \
  X(LmCmds)                        \
  X(DsdCmds)                       \
  X(PsCmds)                        \
  X(ThCmds)                        \
  X(WfCmds)                        \
  X(WsCmds)
