// What the fuzz targets share: how they say what broke, count what they ran,
// and take the texts of their input apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

[[noreturn]] inline void Broken(const std::string& what) {
  fprintf(stderr, "broken: %s\n", what.c_str());
  abort();
}

// A count said as the fuzzer ends: "whole runs: N".
struct EndCount {
  const char* what;
  unsigned long long count = 0;
  ~EndCount() { fprintf(stderr, "%s: %llu\n", what, count); }
};

// The input's next text, up to a 0 byte or its end, of at most `most` bytes;
// the input goes on after the 0 byte.
inline std::string TakeText(const uint8_t*& input, size_t& left, size_t most) {
  const void* end = std::memchr(input, 0, left);
  size_t size = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - input) : left;
  std::string text(reinterpret_cast<const char*>(input), size < most ? size : most);
  size_t taken = size + 1 < left ? size + 1 : left;
  input += taken;
  left -= taken;
  return text;
}
