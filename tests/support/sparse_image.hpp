// A disk image given in pieces over zeros, so that a few bytes can stand for
// a big disk: the disk-image fuzzer's input, the form its findings are kept
// in, and the images the unit tests lay out far apart. Reads are counted;
// one outside the image, or one past a limit, is noted and moves nothing.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk_image/disk_image.hpp"

struct SparseImage {
  struct Piece {
    uint64_t offset;
    std::vector<unsigned char> bytes;
  };
  std::vector<Piece> pieces;  // later pieces over earlier ones
  uint64_t size = 0;
  unsigned long mostReads = ULONG_MAX;
  mutable unsigned long reads = 0;
  mutable bool outside = false;
  mutable bool tooMany = false;

  void put(uint64_t offset, std::vector<unsigned char> bytes) {
    if (offset + bytes.size() > size) size = offset + bytes.size();
    pieces.push_back({offset, std::move(bytes)});
  }
  void startCounting() const {
    reads = 0;
    tooMany = false;
  }
  ImageSource source() const { return {Read, this, size}; }

  static uint32_t Read(const void* context, uint64_t offset, void* to, uint32_t count) {
    const SparseImage& image = *static_cast<const SparseImage*>(context);
    if (!Inside(offset, count, image.size)) {
      image.outside = true;
      return 0;
    }
    if (++image.reads > image.mostReads) {
      image.tooMany = true;
      return 0;
    }
    auto* bytes = static_cast<unsigned char*>(to);
    std::memset(bytes, 0, count);
    for (const Piece& piece : image.pieces) {
      uint64_t end = piece.offset + piece.bytes.size();
      uint64_t from = piece.offset > offset ? piece.offset : offset;
      uint64_t to_ = end < offset + count ? end : offset + count;
      if (from < to_)
        std::memcpy(bytes + (from - offset), piece.bytes.data() + (from - piece.offset), to_ - from);
    }
    return count;
  }
};

// The fuzzer's input: a header of 11 bytes (the path: with bit 7 set a text
// after the header up to a 0 byte, else an index into the fuzzer's own
// table; the volume, 0 for any; how the length is chosen: 0, 12,272; 1, the
// found file's own; 2, the next two bytes; the image's size in six bytes,
// when more than its pieces hold), then pieces: an offset (4 bytes, in units
// of 16 bytes), a count (2 bytes) and that many bytes.
struct DiskImageInput {
  uint8_t pathIndex = 0;
  bool pathGiven = false;
  std::string path;
  uint8_t volume = 0;
  uint8_t lengthChoice = 0;
  uint32_t length = 12272;
  SparseImage image;
};

inline uint64_t LittleEndian(const uint8_t* at, unsigned count) {
  uint64_t value = 0;
  for (unsigned i = count; i-- > 0;)
    value = value << 8 | at[i];
  return value;
}

inline bool DecodeDiskImageInput(const uint8_t* data, size_t size, DiskImageInput& input) {
  constexpr size_t HeaderBytes = 11;
  if (size < HeaderBytes) return false;
  const uint8_t* rest = data + HeaderBytes;
  size_t left = size - HeaderBytes;
  input.pathIndex = data[0];
  input.pathGiven = (data[0] & 0x80) != 0;
  if (input.pathGiven) {
    const void* end = std::memchr(rest, 0, left);
    size_t count = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - rest) : left;
    input.path.assign(reinterpret_cast<const char*>(rest), count < 255 ? count : 255);
    size_t taken = count + 1 < left ? count + 1 : left;
    rest += taken;
    left -= taken;
  }
  input.volume = static_cast<uint8_t>(data[1] % (MostVolumes + 2));
  input.lengthChoice = data[2] % 3;
  input.length = input.lengthChoice == 2 ? static_cast<uint32_t>(LittleEndian(data + 3, 2)) : 12272;
  input.image.size = LittleEndian(data + 5, 6);
  while (left >= 6) {
    uint64_t offset = LittleEndian(rest, 4) * 16;
    size_t count = static_cast<size_t>(LittleEndian(rest + 4, 2));
    rest += 6;
    left -= 6;
    if (count > left) count = left;
    input.image.put(offset, std::vector<unsigned char>(rest, rest + count));
    rest += count;
    left -= count;
  }
  return true;
}
