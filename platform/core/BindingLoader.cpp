// Finding a binding's exported factory: libcorla-<word>-<library>.so, loaded once and never
// unloaded (the entities it makes keep their virtual tables there).

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "LibraryLoader.hpp"
#include "corla/CorlaException.hpp"
#include "vantor/corla/Corla.hpp"

namespace vantor::corla {

namespace {

void* loadLibrary(const std::string& file) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;
  // The lock is held while the library loads, so two threads asking for one file open it once. A
  // failed load throws before the map is filled, and the next call tries again.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(file);
  if (it != loaded.end()) return it->second;
  void* handle = detail::openLibrary(file, RTLD_NOW | RTLD_LOCAL);
  loaded.emplace(file, handle);
  return handle;
}

}  // namespace

// With the word "dds", library "msgs", kind "Publisher" and type "Foo", this looks in
// libcorla-dds-msgs.so for generated_dds_Publisher_Foo.
void* Corla::findFactory(const std::string& library, const std::string& kind, const std::string& typeName) const {
  const std::string word = transportWord();
  const std::string file = "libcorla-" + word + "-" + library + ".so";
  void* handle = loadLibrary(file);
  const std::string symbol = "generated_" + word + "_" + kind + "_" + typeName;
  // Clears an older error, so that the message read after a failed lookup belongs to this one.
  dlerror();
  void* address = dlsym(handle, symbol.c_str());
  if (!address) {
    const char* error = dlerror();
    throw CorlaException("Factory " + symbol + " not found in " + file + ": " + (error ? error : "null symbol"));
  }
  return address;
}

}  // namespace vantor::corla
