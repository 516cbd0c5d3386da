// A string held as a length byte followed by up to Max bytes: the form of
// every command word, path, message and glyph string of the program.
#pragma once

#include <stdint.h>

template <uint8_t Max>
struct CountedString {
  uint8_t length;
  unsigned char text[Max];

  // Keeps the first Max bytes of a longer string.
  void assign(const unsigned char* bytes, unsigned count) {
    length = static_cast<uint8_t>(count < Max ? count : Max);
    for (uint8_t i = 0; i < length; ++i)
      text[i] = bytes[i];
  }

  template <uint8_t Other>
  void assign(const CountedString<Other>& other) {
    assign(other.text, other.length);
  }
};

// A constant counted string of room Max from a literal; the literal's bytes
// are taken as they stand, with no terminator.
template <uint8_t Max, unsigned Size>
constexpr CountedString<Max> CountedAs(const char (&literal)[Size]) {
  static_assert(Size >= 2 && Size - 1 <= Max, "the literal does not fit");
  CountedString<Max> counted{};
  counted.length = Size - 1;
  for (unsigned i = 0; i + 1 < Size; ++i)
    counted.text[i] = static_cast<unsigned char>(literal[i]);
  return counted;
}

// A constant counted string just the size of its literal.
template <unsigned Size>
constexpr CountedString<Size - 1> Counted(const char (&literal)[Size]) {
  static_assert(Size >= 2 && Size - 1 <= 255, "a counted string holds 1 to 255 bytes");
  return CountedAs<Size - 1>(literal);
}

// Appends what fits of the bytes: a text is cut at Max, as assign cuts it.
template <uint8_t Max>
void Append(CountedString<Max>& to, const unsigned char* bytes, unsigned count) {
  for (unsigned i = 0; i < count && to.length < Max; ++i)
    to.text[to.length++] = bytes[i];
}

template <uint8_t Max>
void AppendText(CountedString<Max>& to, const char* text) {
  for (; *text != 0 && to.length < Max; ++text)
    to.text[to.length++] = static_cast<unsigned char>(*text);
}

template <uint8_t Max, uint8_t Other>
void Append(CountedString<Max>& to, const CountedString<Other>& text) {
  Append(to, text.text, text.length);
}

template <uint8_t Max>
void AppendDecimal(CountedString<Max>& to, uint32_t value) {
  unsigned char digits[10];
  uint8_t count = 0;
  do {
    digits[count++] = static_cast<unsigned char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0 && to.length < Max)
    to.text[to.length++] = digits[--count];
}
