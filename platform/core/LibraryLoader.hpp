#pragma once

#include <string>

namespace vantor::corla::detail {

// dlopen of a library of this layer: first from the folder that holds libcorla itself (sanitizer
// runtimes intercept dlopen and hide the caller's RUNPATH), then by bare name through the usual
// search. Raises CorlaException with the loader's message when both fail.
void* openLibrary(const std::string& file, int flags);

}  // namespace vantor::corla::detail
