#include "disk_image/image_bytes.hpp"

bool ReadImageBytes(const ImageSource& image, uint64_t offset, void* to, uint32_t count) {
  if (!Inside(offset, count, image.size)) return false;
  auto* bytes = static_cast<unsigned char*>(to);
  while (count > 0) {
    uint32_t moved = image.read(image.context, offset, bytes, count);
    if (moved == 0 || moved > count) return false;
    bytes += moved;
    offset += moved;
    count -= moved;
  }
  return true;
}

ImageProblem Problem(const char* text, uint32_t first, uint32_t second) {
  ImageProblem problem{};
  const uint32_t numbers[] = {first, second};
  unsigned taken = 0;
  for (; *text != 0; ++text) {
    if (*text == '#' && taken < 2) {
      AppendDecimal(problem, numbers[taken++]);
    } else {
      unsigned char byte = static_cast<unsigned char>(*text);
      Append(problem, &byte, 1);
    }
  }
  return problem;
}
