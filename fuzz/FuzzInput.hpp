#pragma once
// The input layout shared by the targets that take a multi-frame message: a selector byte (which
// type, service or variant the target uses), then frames, each a 2-byte little-endian length and
// its bytes. A frame whose length runs past the end takes what is left, so that every input means
// something and a mutation of a length never throws the rest away.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// A harness's own check failed: says which, and stops as a crash that libFuzzer keeps.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct FramedInput {
  std::uint8_t selector = 0;
  std::vector<std::string> frames;
};

inline FramedInput splitFrames(const std::uint8_t* data, std::size_t size) {
  FramedInput input;
  if (size == 0) return input;
  input.selector = data[0];
  std::size_t at = 1;
  while (at < size) {
    std::size_t length = size - at >= 2 ? (data[at] | data[at + 1] << 8) : 0;
    at += size - at >= 2 ? 2 : size - at;
    if (length > size - at) length = size - at;
    input.frames.emplace_back(reinterpret_cast<const char*>(data) + at, length);
    at += length;
  }
  return input;
}

// The inverse, for the seed generator: frames longer than 65535 bytes are cut.
inline std::string joinFrames(std::uint8_t selector, const std::vector<std::string>& frames) {
  std::string out(1, static_cast<char>(selector));
  for (const std::string& frame : frames) {
    const std::size_t length = frame.size() < 0xFFFF ? frame.size() : 0xFFFF;
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(length >> 8));
    out.append(frame, 0, length);
  }
  return out;
}

}  // namespace fuzz
