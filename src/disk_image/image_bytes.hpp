// The bytes of a disk image as this layer reads them: through one function
// that it is given, never past the image's real size. Every offset and count
// that an image's own headers hold is checked here before it is used.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"

// Where the image's bytes come from: `read` moves up to `count` bytes from
// `offset` and gives how many it moved; `size` is the image's real size.
struct ImageSource {
  uint32_t (*read)(const void* context, uint64_t offset, void* to, uint32_t count);
  const void* context;
  uint64_t size;
};

// Why an image cannot be read, in a few words for the user.
using ImageProblem = CountedString<200>;

// Whether `count` bytes at `offset` lie inside `size` bytes, without
// overflowing on any values a header may hold.
constexpr bool Inside(uint64_t offset, uint64_t count, uint64_t size) {
  return offset <= size && count <= size - offset;
}

// Reads exactly `count` bytes at `offset`, or fails: beyond the image, or
// when the source gives fewer.
bool ReadImageBytes(const ImageSource& image, uint64_t offset, void* to, uint32_t count);

// Little-endian and big-endian numbers at `at`.
constexpr uint16_t Le16(const unsigned char* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}
constexpr uint32_t Le32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
constexpr uint32_t Be32(const unsigned char* at) {
  return static_cast<uint32_t>(at[3]) | static_cast<uint32_t>(at[2]) << 8 |
         static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[0]) << 24;
}
constexpr uint64_t Be64(const unsigned char* at) {
  return static_cast<uint64_t>(Be32(at)) << 32 | Be32(at + 4);
}

// Whether the bytes at `at` are those of the literal, its terminator aside.
template <unsigned Size>
bool HoldsText(const unsigned char* at, const char (&literal)[Size]) {
  for (unsigned i = 0; i + 1 < Size; ++i) {
    if (at[i] != static_cast<unsigned char>(literal[i])) return false;
  }
  return true;
}

// A problem told in words, with numbers where the words leave a place:
// each '#' of the text takes the next number.
ImageProblem Problem(const char* text, uint32_t first = 0, uint32_t second = 0);
