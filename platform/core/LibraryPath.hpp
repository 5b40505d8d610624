#pragma once

#include <string>

namespace vantor::corla::detail {

// Where to load a library of the layer from: the file in the folder that holds libcorla itself when
// it is there, else the bare name (the dynamic linker's own search). Resolving the folder here keeps
// loading independent of which object calls dlopen: sanitizer runtimes intercept it, and the
// caller's RUNPATH then no longer applies.
std::string layerLibraryPath(const std::string& file);

}  // namespace vantor::corla::detail
