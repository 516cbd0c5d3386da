// The host's text of glyphs and of outside bytes, against the system's own
// character set converters.
#include "kavshow/glyph_text.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kavshow/report.hpp"
#include "base/utf8.hpp"
#include "kavshow/report_form.hpp"
#include "process/program.hpp"
#include "test_support.hpp"

namespace {

std::string Text(const ReportLine& line) {
  return std::string(reinterpret_cast<const char*>(line.text), line.length);
}

std::string GlyphText(const std::string& bytes, TreeStyle style) {
  ReportLine line{};
  bool readable = AddGlyphText(line, reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<uint8_t>(bytes.size()), style, GlyphRole::Blank);
  EXPECT_TRUE(readable);
  return Text(line);
}

TEST(GlyphText, EveryByteOfCodePage437ReadsAsIconvReadsIt) {
  for (unsigned byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;  // DEL is no glyph
    std::string glyph(1, static_cast<char>(byte));
    EXPECT_EQ(GlyphText(glyph, TreeStyle::IbmPc), IconvText(glyph, "CP437")) << byte;
  }
}

TEST(GlyphText, EveryBoxCharacterOfJisRow8BeginsAsIconvReadsIt) {
  for (unsigned second = 0x9F; second <= 0xBE; ++second) {
    std::string glyph = {static_cast<char>(0x84), static_cast<char>(second)};
    std::string shown = GlyphText(glyph, TreeStyle::Jis83);
    std::string character = IconvText(glyph, "SHIFT_JIS");
    ASSERT_FALSE(character.empty()) << second;
    EXPECT_EQ(shown.substr(0, character.size()), character) << second;
    // Half width with its right arm: two columns, as the full-width character takes.
    std::string arm = shown.substr(character.size());
    EXPECT_TRUE(arm == " " || arm == "─" || arm == "━") << second << " " << arm;
  }
}

// A Shift JIS lead byte that ends the glyph's counted bytes is no
// character, whatever byte lies behind it in the slot.
TEST(GlyphText, ALeadByteThatEndsTheGlyphIsNotDecoded) {
  const unsigned char slot[2] = {0x84, 0xA0};  // 84A0 alone would read as a box character
  ReportLine line{};
  EXPECT_FALSE(AddGlyphText(line, slot, 1, TreeStyle::Jis83, GlyphRole::Corner));
}

// The length of the first character iconv reads from the bytes; 0 when it
// refuses it.
uint8_t IconvCharacterLength(const unsigned char (&bytes)[4]) {
  iconv_t convert = iconv_open("UTF-32LE", "UTF-8");
  char in[4];
  std::memcpy(in, bytes, 4);
  char out[4];
  char* inAt = in;
  char* outAt = out;
  size_t inLeft = 4;
  size_t outLeft = sizeof out;  // room for one character
  iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(convert);
  return outLeft == 0 ? static_cast<uint8_t>(inAt - in) : 0;
}

TEST(Utf8Character, TakesWhatIconvTakesForEveryLeadAndSecondByte) {
  for (unsigned lead = 0; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      const unsigned char bytes[4] = {static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(second), 0x80, 0x80};
      uint32_t code = 0;
      ASSERT_EQ(Utf8Character(bytes, 4, code), IconvCharacterLength(bytes))
          << lead << " " << second;
    }
  }
}

// Past the second byte: each later byte of a three- or four-byte character,
// every value, after a second byte the lead allows.
TEST(Utf8Character, TakesWhatIconvTakesForEveryLaterByte) {
  for (unsigned lead = 0xE0; lead <= 0xF4; ++lead) {
    unsigned char second = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    for (unsigned place = 2; place < (lead >= 0xF0 ? 4u : 3u); ++place) {
      for (unsigned later = 0; later <= 0xFF; ++later) {
        unsigned char bytes[4] = {static_cast<unsigned char>(lead), second, 0x80, 0x80};
        bytes[place] = static_cast<unsigned char>(later);
        uint32_t code = 0;
        ASSERT_EQ(Utf8Character(bytes, 4, code), IconvCharacterLength(bytes))
            << lead << " " << place << " " << later;
      }
    }
  }
}

TEST(ShownText, UnsafeBytesShowInHexadecimalAndNothingIsCutMidCharacter) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"KAV.EXE", "KAV.EXE"},   {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf<E9>"},   {"\x1B[31m", "<1B>[31m"},
      {"\x7F", "<7F>"},         {"\xC2\x9B", "<C2><9B>"},  // C1 control character CSI
      {"\xE2\x94", "<E2><94>"},                            // a character cut short
  };
  for (const auto& c : cases) {
    ReportLine line{};
    uint8_t taken = AddShownText(line, reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 static_cast<uint8_t>(c.bytes.size()));
    EXPECT_EQ(taken, c.bytes.size()) << c.shown;
    EXPECT_EQ(Text(line), c.shown);
  }
  // A line nearly full takes whole characters only, shown whole, says how
  // many bytes it took, and never writes past its 255: each snowman is 3
  // bytes, and a character is taken while the line has room for the widest
  // form a character can be shown in (4 bytes in hexadecimal, 16).
  const unsigned char snowmen[] = {0xE2, 0x98, 0x83, 0xE2, 0x98, 0x83};
  for (int filled = 200; filled <= 255; ++filled) {
    ReportLine line{};
    line.length = static_cast<uint8_t>(filled);
    uint8_t taken = AddShownText(line, snowmen, sizeof snowmen);
    EXPECT_TRUE(taken == 0 || taken == 3 || taken == 6) << filled;
    EXPECT_EQ(line.length, filled + taken) << filled;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.text) + filled, taken),
              std::string(reinterpret_cast<const char*>(snowmen), taken))
        << filled;
    if (filled <= 255 - 16 - 3) {
      EXPECT_EQ(taken, 6) << filled;
    } else if (filled <= 255 - 16) {
      EXPECT_GE(taken, 3) << filled;
    }
  }
}

// Each side of the Shift JIS box-drawing row, 84h 9Fh to 84h BEh, in a
// glyph of the JIS83 set: its first and last character read as the
// character and its right arm; the trail bytes one beyond either end are no
// character at all (iconv reads none), and 9Fh behind another lead byte is
// none of the row (a Greek letter, or nothing), so the glyph is drawn by its
// role: a corner, one column a byte.
TEST(GlyphText, EachSideOfTheShiftJisBoxRow) {
  const struct {
    std::string bytes;
    std::string iconv;  // the character iconv reads, empty for none
    bool decoded;
    std::string shown;
  } cases[] = {
      {"\x84\x9E", "", false, "└─"},   // one below the row
      {"\x84\x9F", "─", true, "──"},   // U+2500, its right arm light
      {"\x84\xBE", "╂", true, "╂─"},   // U+2542, vertical heavy and horizontal light
      {"\x84\xBF", "", false, "└─"},   // one above it
      {"\x83\x9F", "Α", false, "└─"},  // U+0391, row 6
      {"\x85\x9F", "", false, "└─"},   // no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IconvText(c.bytes, "SHIFT_JIS"), c.iconv) << c.shown;
    ReportLine line{};
    bool decoded = AddGlyphText(line, reinterpret_cast<const unsigned char*>(c.bytes.data()), 2,
                                TreeStyle::Jis83, GlyphRole::Corner);
    EXPECT_EQ(decoded, c.decoded) << c.shown;
    EXPECT_EQ(Text(line), c.shown);
  }
}

// The glyphs of code page 437 nearest each bound of the UTF-8 forms' lengths
// (80h and 800h): the page holds no character from U+0080 to U+009F, none
// from U+03C7 to U+207E, and none at either bound, so these are the glyphs on
// each side of them. The forms are Unicode's; DEL is no glyph.
TEST(GlyphText, CodePage437OnEachSideOfTheUtf8Lengths) {
  const struct {
    std::string byte;
    bool decoded;
    std::string shown;
  } cases[] = {
      {"\x7E", true, "~"},              // U+007E: one byte
      {"\x7F", false, "\xE2\x94\x94"},  // DEL: a corner drawn by its role, U+2514
      {"\xFF", true, "\xC2\xA0"},       // U+00A0, the lowest above 7Fh: two bytes
      {"\x80", true, "\xC3\x87"},       // U+00C7
      {"\xED", true, "\xCF\x86"},       // U+03C6, the highest below 800h: two bytes
      {"\xFC", true, "\xE2\x81\xBF"},   // U+207F, the lowest above it: three bytes
  };
  for (const auto& c : cases) {
    ReportLine line{};
    bool decoded = AddGlyphText(line, reinterpret_cast<const unsigned char*>(c.byte.data()), 1,
                                TreeStyle::IbmPc, GlyphRole::Corner);
    EXPECT_EQ(decoded, c.decoded) << c.shown;
    EXPECT_EQ(Text(line), c.shown);
  }
}

// A text from outside (a path) on each side of every bound of Unicode's
// table of well-formed UTF-8 and of the control characters (C0, DEL, C1): as
// the text report shows it (a control character and each byte that begins
// no well-formed character as <XX>) and as the JSON report gives it (the
// same bytes kept, a control character as \u00XX, a quote and a backslash
// after a backslash, each byte that begins no character as U+FFFD, and then
// the path's bytes as well).
struct OutsideText {
  std::string bytes;
  std::string shown;
  std::string json;  // between the quotes
  bool utf8;
};

const std::string Fffd = "\\uFFFD";

const OutsideText OutsideTexts[] = {
    {"\x1F", "<1F>", "\\u001F", true},  // U+001F, the last C0 control
    {" ", " ", " ", true},              // U+0020
    {"~", "~", "~", true},              // U+007E
    {"\x7F", "<7F>", "\\u007F", true},  // U+007F, DEL: the last one-byte form
    {"\x80", "<80>", Fffd, false},      // a continuation byte alone: the lowest that begins none
    {"\xC2\x80", "<C2><80>", "\\u0080", true},   // U+0080, a C1 control: the first two-byte form
    {"\xC2\x9F", "<C2><9F>", "\\u009F", true},   // U+009F, the last C1 control
    {"\xC2\xA0", "\xC2\xA0", "\xC2\xA0", true},  // U+00A0
    {"\xDF\xBF", "\xDF\xBF", "\xDF\xBF", true},  // U+07FF: the last two-byte form
    {"\xE0\xA0\x80", "\xE0\xA0\x80", "\xE0\xA0\x80", true},  // U+0800: the first three-byte form
    {"\xC0\x80", "<C0><80>", Fffd + Fffd, false},            // U+0000 in two bytes
    {"\xC1\xBF", "<C1><BF>", Fffd + Fffd, false},            // U+007F in two bytes
    {"\xE0\x9F\xBF", "<E0><9F><BF>", Fffd + Fffd + Fffd, false},  // U+07FF in three bytes
    {"\xC2\x7F", "<C2><7F>", Fffd + "\\u007F", false},            // a second byte below 80h
    {"\xDF\xC0", "<DF><C0>", Fffd + Fffd, false},                 // a second byte above BFh
    {"\xE2\x94", "<E2><94>", Fffd + Fffd, false},                 // a character cut short
    {"\xED\x9F\xBF", "\xED\x9F\xBF", "\xED\x9F\xBF", true},       // U+D7FF
    {"\xED\xA0\x80", "<ED><A0><80>", Fffd + Fffd + Fffd, false},  // U+D800, a surrogate
    {"\xEE\x80\x80", "\xEE\x80\x80", "\xEE\x80\x80", true},       // U+E000
    {"\xEF\xBF\xBF", "\xEF\xBF\xBF", "\xEF\xBF\xBF", true},  // U+FFFF: the last three-byte form
    {"\xF0\x8F\xBF\xBF", "<F0><8F><BF><BF>", Fffd + Fffd + Fffd + Fffd, false},  // U+FFFF in four
    {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80", true},          // U+10000
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},          // U+10FFFF
    {"\xF4\x90\x80\x80", "<F4><90><80><80>", Fffd + Fffd + Fffd + Fffd, false},  // U+110000
    {"\xF5\x80\x80\x80", "<F5><80><80><80>", Fffd + Fffd + Fffd + Fffd, false},
    {"\"", "\"", "\\\"", true},
    {"\\", "\\", "\\\\", true},
};

TEST(ShownText, EachSideOfEveryBoundOfUtf8AndOfTheControlCharacters) {
  for (const OutsideText& c : OutsideTexts) {
    ReportLine line{};
    uint8_t taken = AddShownText(line, reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 static_cast<uint8_t>(c.bytes.size()));
    EXPECT_EQ(taken, c.bytes.size()) << c.shown;
    EXPECT_EQ(Text(line), c.shown);
  }
}

std::string Repeated(const std::string& text, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i)
    all += text;
  return all;
}

// A character is begun while the line has room for the widest form a
// character could take, 16 bytes (four bytes as <XX>): while the line holds
// at most 239 bytes. What is begun is shown whole. The widest form a
// character takes is a C1 control's, <C2><9B>.
TEST(ShownText, ACharacterIsBegunWhileSixteenBytesOfTheLineAreLeft) {
  const std::string control = "\xC2\x9B";
  const std::string shownControl = "<C2><9B>";
  const struct {
    int filled;
    std::string bytes;
    size_t taken;
    std::string shown;
  } cases[] = {
      {239, control, 2, shownControl},
      {240, control, 0, ""},
      {239, "\xFF", 1, "<FF>"},
      {240, "\xFF", 0, ""},
      {239, "a", 1, "a"},
      {240, "a", 0, ""},
      // Paths from an empty line: the 30th control begun at 239 bytes, and
      // at 240 not.
      {0, Repeated("a", 7) + Repeated(control, 31), 67,
       Repeated("a", 7) + Repeated(shownControl, 30)},
      {0, Repeated("a", 8) + Repeated(control, 30), 66,
       Repeated("a", 8) + Repeated(shownControl, 29)},
      // The path of the fuzzer's C1 controls, and 70 bytes FFh: 240 bytes each.
      {0, Repeated(control, 39), 60, Repeated(shownControl, 30)},
      {0, Repeated("\xFF", 70) + ".EXE", 60, Repeated("<FF>", 60)},
  };
  for (const auto& c : cases) {
    ReportLine line{};
    line.length = static_cast<uint8_t>(c.filled);
    uint8_t taken = AddShownText(line, reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 static_cast<uint8_t>(c.bytes.size()));
    EXPECT_EQ(taken, c.taken) << c.filled << " " << c.bytes.size();
    EXPECT_EQ(Text(line).substr(static_cast<size_t>(c.filled)), c.shown) << c.filled;
  }
}

// The JSON form for a target that did not load, as a console is handed it:
// each call's text as it returns, in pieces of the 128 bytes the output
// buffer holds.
ReportSubject JsonSubject;
LoadOutcome JsonOutcome;

void WriteJsonFailure() {
  StartProgram();
  RestoreInterruptHandlers();
  JsonReport.failure(JsonSubject, JsonOutcome);
  EndProgram(0, RunOutcome::NotDone);
}

FakeDos JsonFailureOf(const std::string& path, LoadOutcome outcome = LoadOutcome::NotFound) {
  JsonSubject = ReportSubject{};
  JsonSubject.path.assign(reinterpret_cast<const unsigned char*>(path.data()),
                          static_cast<unsigned>(path.size()));
  JsonOutcome = outcome;
  FakeDos dos;
  dos.outputInformation = ConsoleInformation;
  EXPECT_EQ(RunSteps(dos, WriteJsonFailure), 0);
  return dos;
}

std::string PathBytes(const std::string& path) {
  std::string list;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) list += ',';
    list += std::to_string(static_cast<unsigned char>(path[i]));
  }
  return ",\"pathBytes\":[" + list + "]";
}

const std::string NotFoundEnd = ",\"result\":\"Not found\",\"version\":null,\"settings\":null}\r\n";

TEST(JsonPath, EachSideOfEveryBoundOfUtf8AndOfTheControlCharacters) {
  for (const OutsideText& c : OutsideTexts) {
    std::string expected = "{\"path\":\"" + c.json + "\"" + (c.utf8 ? "" : PathBytes(c.bytes));
    EXPECT_EQ(JsonFailureOf(c.bytes).output(), expected + NotFoundEnd) << c.shown;
  }
}

// Each outcome of a load that failed, in the run's own words.
TEST(JsonPath, AFailedLoadGivesThePathAndTheOutcome) {
  const struct {
    LoadOutcome outcome;
    std::string result;
  } cases[] = {
      {LoadOutcome::NotFound, "Not found"},
      {LoadOutcome::AbnormalFileSize, "Abnormal file size"},
      {LoadOutcome::UnknownVersion, "Unknown version"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonFailureOf("KAV.EXE", c.outcome).output(),
              "{\"path\":\"KAV.EXE\",\"result\":\"" + c.result +
                  "\",\"version\":null,\"settings\":null}\r\n");
  }
}

// The path's JSON text goes out in pieces of at most one report line, 255
// bytes: the first opens with the quote, a character is begun in a piece
// while the piece has room for two escapes (12 bytes), that is while it
// holds at most 243 bytes, and the closing quote ends the last. Its bytes
// follow, after ',"pathBytes":[' (14 bytes): a number and its comma are begun
// while the piece has room for ",255", that is while it holds at most 251
// bytes, and the closing ] ends the last piece while it has room for it.
// The paths are made of ASCII and of bytes that begin no UTF-8 character
// there, each U+FFFD, \uFFFD: the widest form a character takes.
TEST(JsonPath, ThePathGoesOutInPiecesOfALineAtMost) {
  const std::string ff = "\xFF";
  const struct {
    std::string path;
    std::vector<size_t> textPieces;
    std::vector<size_t> bytesPieces;
  } cases[] = {
      {"ab" + Repeated(ff, 41), {250}, {184}},      // the last escape begun at 243 bytes
      {"abc" + Repeated(ff, 41), {244, 7}, {187}},  // and found 244
      {"ab" + Repeated(ff, 42), {249, 7}, {188}},  // one piece would be 255 bytes, the quote beyond
      {"abc" + Repeated(ff, 42), {244, 13}, {191}},
      {Repeated(ff, 58) + "AA" + ff, {247, 111}, {255, 1}},  // the last number ends at 255: ] alone
      {Repeated(ff, 58) + "AAA", {247, 106}, {255}},         // the last number ends at 254
      // The fuzzer's findings: a number found at 252 bytes, a quote found at
      // 247, a piece of the bytes ending at 255.
      {Repeated(ff, 59) + "A" + ff, {247, 116}, {252, 5}},
      {Repeated(ff, 41) + "\"AB\"" + ff, {247, 13}, {194}},
      {"\"\xED" + Repeated(ff, 25) + "\xA5__\xB3____" + Repeated(ff, 24) + "\"\"\"\xBD",
       {249, 85},
       {255, 1}},
  };
  for (const auto& c : cases) {
    FakeDos dos = JsonFailureOf(c.path);
    std::string text;
    for (char byte : c.path) {
      auto value = static_cast<unsigned char>(byte);
      text += value >= 0x80 ? Fffd : byte == '"' ? "\\\"" : std::string(1, byte);
    }
    EXPECT_EQ(dos.output(), "{\"path\":\"" + text + "\"" + PathBytes(c.path) + NotFoundEnd);
    std::vector<size_t> pieces = {8};  // {"path":
    pieces.insert(pieces.end(), c.textPieces.begin(), c.textPieces.end());
    pieces.insert(pieces.end(), c.bytesPieces.begin(), c.bytesPieces.end());
    pieces.push_back(NotFoundEnd.size());
    std::vector<size_t> handedOver;
    for (const Bytes& piece : dos.handOvers)
      handedOver.push_back(piece.size());
    std::vector<size_t> expected;
    for (size_t piece : pieces) {
      for (size_t at = 0; at < piece; at += 128)
        expected.push_back(std::min<size_t>(piece - at, 128));
    }
    EXPECT_EQ(handedOver, expected) << c.path.size();
  }
}

}  // namespace

namespace {

// The IBM-PC set, bytes 0..4 of each slot in slot order, as the glyph table
// of the target's documentation lists it.
const char* const IbmPcSlots[6] = {"0320D4CD00", "0420C0C4C4", "0320C6CD00",
                                   "0420C3C4C4", "0320B32000", "0320202000"};

TargetImage WithSlots(const char* const (&slots)[6]) {
  Bytes target = MadeUpTarget();
  for (size_t slot = 0; slot < 6; ++slot) {
    Bytes bytes = FromHex(slots[slot]);
    std::copy(bytes.begin(), bytes.end(), target.begin() + ConfigStart + 7 + slot * 6);
  }
  return TargetImageOf(target);
}

// A set is the target's only when all six slots hold it, the first one too.
TEST(HeldTreeStyle, EverySlotMustHoldTheSet) {
  EXPECT_EQ(HeldTreeStyle(WithSlots(IbmPcSlots)), TreeStyle::IbmPc);
  const char* const firstSlotOwn[6] = {"032B2D2D00",    IbmPcSlots[1], IbmPcSlots[2],
                                       IbmPcSlots[3], IbmPcSlots[4], IbmPcSlots[5]};
  EXPECT_EQ(HeldTreeStyle(WithSlots(firstSlotOwn)), TreeStyle::None);
  const char* const lastSlotOwn[6] = {IbmPcSlots[0], IbmPcSlots[1], IbmPcSlots[2],
                                      IbmPcSlots[3], IbmPcSlots[4], "0320202100"};
  EXPECT_EQ(HeldTreeStyle(WithSlots(lastSlotOwn)), TreeStyle::None);
}

}  // namespace
