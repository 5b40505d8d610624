/*
 * Opens libraries, preferring the folder of the shared object that contains this code.
 */
#include "LibraryLoader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include "corla/CorlaException.hpp"

namespace vantor::corla::detail {

namespace {

std::string ownFolder() {
  Dl_info info{};
  // dladdr tells which loaded object holds this function; "/opt/x/libcorla.so" gives "/opt/x/".
  if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void* openLibrary(const std::string& file, int flags) {
  static const std::string folder = ownFolder();
  if (!folder.empty()) {
    const std::string path = folder + file;
    // Once the file exists here, a failed load raises at once instead of trying the bare name, so
    // the loader's real reason is not hidden by a later search.
    if (access(path.c_str(), F_OK) == 0) {
      if (void* handle = dlopen(path.c_str(), flags)) return handle;
      const char* error = dlerror();
      throw CorlaException("Cannot load library " + path + ": " + (error ? error : "unknown error"));
    }
  }
  if (void* handle = dlopen(file.c_str(), flags)) return handle;
  const char* error = dlerror();
  throw CorlaException("Cannot load library " + file + ": " + (error ? error : "unknown error"));
}

}  // namespace vantor::corla::detail
