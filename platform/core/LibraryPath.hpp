#pragma once
// Where the layer loads libraries from by name.

#include <string>

namespace vantor::corla::detail {

// `file` in the folder that holds libcorla, when it is there; otherwise `file` itself, for the
// loader's search. An absolute path does not depend on the caller's run path, which a
// sanitizer's interception of dlopen hides.
std::string libraryPath(const std::string& file);

}  // namespace vantor::corla::detail
