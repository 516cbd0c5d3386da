#include <gtest/gtest.h>

#include <algorithm>

#include "cmdline/command_words.hpp"
#include "cmdline/parse_number.hpp"
#include "test_support.hpp"

namespace {

std::string Text(const CommandWordText& word) {
  return std::string(reinterpret_cast<const char*>(word.text), word.length);
}

std::vector<std::string> WordsOf(const std::string& tail, int lengthByte = -1) {
  FakeDos dos;
  dos.commandTail = tail;
  dos.tailLengthByte = lengthByte;
  static std::vector<std::string> words;
  words.clear();
  RunSteps(dos, [] {
    uint8_t count = CommandWordCount();
    for (unsigned i = 1; i <= count; ++i)
      words.push_back(Text(CommandWord(static_cast<uint8_t>(i))));
    EXPECT_EQ(CommandWord(static_cast<uint8_t>(count + 1)).length, 0);
  });
  return words;
}

TEST(CommandWords, SplitAtEveryByteOf20hOrBelow) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(WordsOf(""), Words{});
  EXPECT_EQ(WordsOf("   \t "), Words{});
  EXPECT_EQ(WordsOf(" -tj  -c80 "), (Words{"-tj", "-c80"}));
  EXPECT_EQ(WordsOf("a\tb\x01"
                    "c\x1f"
                    "d"),
            (Words{"a", "b", "c", "d"}));
  EXPECT_EQ(WordsOf("\"a b\""), (Words{"\"a", "b\""}));
  EXPECT_EQ(WordsOf("\x7f\x80\xff x"), (Words{"\x7f\x80\xff", "x"}));
}

TEST(CommandWords, ReadOnlyAsFarAsTheLengthByteSays) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(WordsOf("ab cd", 4), (Words{"ab", "c"}));
  // A length byte beyond the tail's 127 bytes is held to them.
  std::string full(127, 'x');
  EXPECT_EQ(WordsOf(full, 255), Words{full});
}

struct NumberCase {
  const char* text;
  bool ok;
  int32_t value;
};

TEST(ParseNumber, DecimalHexadecimalSignsAndOverflow) {
  const NumberCase cases[] = {
      {"80", true, 80},
      {"+80", true, 80},
      {"080", true, 80},
      {"$50", true, 80},
      {"$0050", true, 80},
      {"-5", true, -5},
      {"$ff", true, 255},
      {"$FFFFFFFF", true, -1},
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", true, INT32_MIN},
      {"-$10", true, -16},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"0000000000002147483647", true, 2147483647},
      {"$00000000FFFFFFFF", true, -1},
      {"2147483648", false, 0},
      {"99999999999", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"8o", false, 0},
      {"80 ", false, 0},
      {" 80", false, 0},
      {"$G", false, 0},
      {"ff", false, 0},
      {"+-1", false, 0},
      {"$-1", false, 0},
      {"1$", false, 0},
  };
  for (const NumberCase& c : cases) {
    CountedString<127> text{};
    text.assign(reinterpret_cast<const unsigned char*>(c.text),
                static_cast<unsigned>(strlen(c.text)));
    ParsedNumber parsed = ParseNumber(text);
    EXPECT_EQ(parsed.ok, c.ok) << c.text;
    EXPECT_EQ(parsed.value, c.value) << c.text;
  }
}

}  // namespace
