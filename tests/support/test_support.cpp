#include "test_support.hpp"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

Bytes MadeUpTarget() {
  static const Bytes made = [] {
    Bytes image(ImageSize);
    for (size_t i = 0; i < ImageSize; ++i)
      image[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::string version = "1.32";
    std::copy(version.begin(), version.end(), image.begin() + 477);
    const Bytes config = FromHex(
        "00 01 50 19 5C 2F A5"  // unpacked off, lowercase on, 80 columns, 25 rows, "\", "/",
                                // reserved
        "03 41 42 43 44 E0"     // CornerShort, its sixth byte E0
        "04 45 46 47 48 E1"     // CornerLong
        "03 49 4A 4B 4C E2"     // TeeShort
        "04 4D 4E 4F 50 E3"     // TeeLong
        "03 51 52 53 54 E4"     // Vertical
        "03 55 56 57 58 E5");   // Blank
    std::copy(config.begin(), config.end(), image.begin() + ConfigStart);
    return image;
  }();
  return made;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  unsigned value = 0;
  int digits = 0;
  for (char c : hex) {
    if (c == ' ') continue;
    value = value * 16 + static_cast<unsigned>(std::stoi(std::string(1, c), nullptr, 16));
    if (++digits == 2) {
      bytes.push_back(static_cast<unsigned char>(value));
      value = 0;
      digits = 0;
    }
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string hex;
  char piece[4];
  for (unsigned char b : bytes) {
    std::snprintf(piece, sizeof piece, hex.empty() ? "%02X" : " %02X", b);
    hex += piece;
  }
  return hex;
}

FakeDos MachineWithTarget(const std::string& tail, Bytes target) {
  FakeDos dos;
  dos.commandTail = tail;
  dos.addFile("KAV.EXE", std::move(target), TargetStamp);
  return dos;
}

const std::string AllOptions = "-tj -c132 -r43 -p/ -l -u KAV.EXE";

Bytes FullyCustomized() {
  Bytes bytes = MadeUpTarget();
  const Bytes block = FromHex(
      "01 00 84 2B 2F 2D A5"
      "02 84 A4 00 00 E0 04 84 A4 84 9F E1 02 84 A5 00 00 E2"
      "04 84 A5 84 9F E3 02 84 A0 00 00 E4 02 20 20 00 00 E5");
  std::copy(block.begin(), block.end(), bytes.begin() + ConfigStart);
  return bytes;
}

namespace {

std::string GoldenFile(const char* name) {
  std::ifstream in(std::string(ZEDEZUV_GOLDEN_DIR) + "/" + name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read the golden file %s\n", name);
    std::abort();
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

const std::string UsageText = GoldenFile("usage.txt");

std::string IconvText(const std::string& bytes, const char* from, const char* to) {
  iconv_t convert = iconv_open(to, from);
  if (convert == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = bytes;
  char out[64] = {};
  char* inAt = in.data();
  char* outAt = out;
  size_t inLeft = in.size();
  size_t outLeft = sizeof out;
  size_t done = iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(convert);
  return done == static_cast<size_t>(-1) ? "" : std::string(out, outAt);
}

TargetImage TargetImageOf(const Bytes& bytes) {
  TargetImage image;
  std::memcpy(&image, bytes.data(), sizeof image);
  return image;
}

Bytes BytesOf(const TargetImage& image) {
  const auto* first = reinterpret_cast<const unsigned char*>(&image);
  return Bytes(first, first + sizeof image);
}
