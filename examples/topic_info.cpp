// Prints how the corla layer reads each URI given: scheme, endpoint, topic and topic hash.

#include <exception>
#include <iostream>

#include "network/uri.hpp"
#include "vantor/corla/util/util.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: topic_info <uri>...\n";
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      network::uri uri(argv[i]);
      std::cout << uri.string() << "\n  scheme:   " << uri.scheme() << "\n  endpoint: tcp://" << uri.authority()
                << "\n  topic:    " << uri.path() << "\n  hash:     " << vantor::corla::util::topicNameHash(uri.path())
                << "\n";
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      status = 1;
    }
  }
  return status;
}
