#pragma once
// What this process has opened on the network, read from /proc: the local addresses of its UDP
// sockets and the multicast groups joined in its network namespace.

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace network_state {

// Inodes of this process's sockets.
inline std::set<std::string> socketInodes() {
  std::set<std::string> inodes;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return inodes;
  while (dirent* entry = readdir(dir)) {
    char target[256];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    const std::string text(target, static_cast<std::size_t>(n));
    if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
  }
  closedir(dir);
  return inodes;
}

// Local IPv4 addresses (hexadecimal, as /proc shows them) of this process's UDP sockets.
inline std::set<std::string> udpLocalAddresses() {
  const auto inodes = socketInodes();
  std::set<std::string> addresses;
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (inodes.count(inode)) addresses.insert(local.substr(0, local.find(':')));
  }
  return addresses;
}

// Multicast groups joined on any interface of this network namespace, as "<device> <group>".
inline std::set<std::string> multicastGroups() {
  std::set<std::string> groups;
  std::ifstream table("/proc/net/igmp");
  std::string line, device;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    if (line.empty()) continue;
    if (line[0] != ' ' && line[0] != '\t') {
      std::string index;
      fields >> index >> device;
    } else {
      std::string group;
      fields >> group;
      groups.insert(device + " " + group);
    }
  }
  return groups;
}

}  // namespace network_state
