#include "LibraryPath.hpp"

#include <dlfcn.h>
#include <unistd.h>

namespace vantor::corla::detail {

std::string layerLibraryPath(const std::string& file) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&layerLibraryPath), &info) == 0 || info.dli_fname == nullptr) return file;
  std::string folder(info.dli_fname);
  const auto slash = folder.rfind('/');
  if (slash == std::string::npos) return file;
  std::string path = folder.substr(0, slash + 1) + file;
  return ::access(path.c_str(), R_OK) == 0 ? path : file;
}

}  // namespace vantor::corla::detail
