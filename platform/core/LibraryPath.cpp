/*
 * Turns a library's file name into a path beside the object that holds this code, if a file exists
 * there, and otherwise returns the name unchanged.
 */
#include "LibraryPath.hpp"

#include <dlfcn.h>
#include <unistd.h>

namespace vantor::corla::detail {

namespace {

std::string ownFolder() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&libraryPath), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string path = info.dli_fname;
  const auto slash = path.rfind('/');
  // The slash is kept, so the file name can be appended directly.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string libraryPath(const std::string& file) {
  static const std::string folder = ownFolder();
  const std::string inFolder = folder + file;
  return !folder.empty() && access(inFolder.c_str(), F_OK) == 0 ? inFolder : file;
}

}  // namespace vantor::corla::detail
