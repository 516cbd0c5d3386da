#include "cmdline/command_words.hpp"

#include "platform/platform.hpp"

namespace {

bool IsWordByte(unsigned char byte) {
  return byte > 0x20;
}

struct WordPlace {
  uint8_t start;
  uint8_t length;
};

// Walks the tail up to word `wanted`, or to its end, and gives the number of
// words seen; `place` is that of the last one seen.
uint8_t ScanWords(uint8_t wanted, WordPlace& place) {
  const unsigned char* tail = CommandTail();
  uint8_t size = tail[0] < CommandTailRoom ? tail[0] : CommandTailRoom;
  const unsigned char* text = tail + 1;
  uint8_t at = 0;
  uint8_t seen = 0;
  for (;;) {
    while (at < size && !IsWordByte(text[at]))
      ++at;
    if (at == size || seen == wanted) return seen;
    place.start = at;
    while (at < size && IsWordByte(text[at]))
      ++at;
    place.length = static_cast<uint8_t>(at - place.start);
    ++seen;
  }
}

}  // namespace

uint8_t CommandWordCount() {
  WordPlace place{};
  return ScanWords(UINT8_MAX, place);
}

CommandWordText CommandWord(uint8_t i) {
  CommandWordText word{};
  WordPlace place{};
  if (i != 0 && ScanWords(i, place) == i)
    word.assign(CommandTail() + 1 + place.start, place.length);
  return word;
}
