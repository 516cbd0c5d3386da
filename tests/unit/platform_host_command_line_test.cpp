// A host's command line as a DOS command tail: the words joined by single
// blanks, refused whole when no tail can carry them, with the reason told.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_command_line.hpp"

namespace {

HostCommandLine Taken(const std::vector<std::string>& words) {
  HostCommandLine line = StartHostCommandLine();
  for (const std::string& word : words) {
    AddHostWord(line, reinterpret_cast<const unsigned char*>(word.data()),
                static_cast<unsigned>(word.size()));
  }
  FinishHostCommandLine(line);
  return line;
}

std::string TailOf(const HostCommandLine& line) {
  return std::string(reinterpret_cast<const char*>(line.tail + 1), line.tail[0]);
}

std::string Said(const HostCommandLine& line) {
  if (line.refusal == nullptr) return "";
  HostLine said = RefusalLine(line);
  return std::string(said.text, said.length);
}

std::vector<std::string> Lows(unsigned count) {
  return std::vector<std::string>(count, "-l");
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words)
    joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

std::vector<std::string> With(std::vector<std::string> words, const std::string& last) {
  words.push_back(last);
  return words;
}

}  // namespace

// A DOS command tail holds at most 126 bytes of text, and each of its words
// is a run of bytes above 20h; the open takes a path of at most 79 bytes.
TEST(HostCommandLine, CarriesWhatADosTailCarriesAndRefusesTheRestWhole) {
  const std::string k79(79, 'K');
  const std::string k80(80, 'K');
  const std::string blank =
      "zedezuv: argument 1 holds a blank or a control character, which a DOS "
      "command line cannot carry";
  const std::string tooLong =
      " makes the command line longer than the 126 bytes a DOS command "
      "line carries";
  const std::string pathTooLong =
      " is a path of more than 79 bytes, longer than a target path can be";
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string tail;
    std::string said;
  } cases[] = {
      {"no words", {}, "", ""},
      {"words joined by one blank", {"-tj", "KAV.EXE"}, "-tj KAV.EXE", ""},
      {"a blank inside a word", {"a b"}, "", blank},
      {"a tab inside a word", {"-tj\tKAV.EXE"}, "", blank},
      {"byte 01h", {"\x01"}, "", blank},
      {"byte 7Fh is a word byte", {"-tj", "K\x7f"}, "-tj K\x7f", ""},
      {"bytes 80h and above are word bytes", {"k\xe4.exe"}, "k\xe4.exe", ""},
      {"126 bytes", With(Lows(41), "KAV"), Joined(With(Lows(41), "KAV")), ""},
      {"127 bytes", With(Lows(41), "KAV."), "", "zedezuv: argument 42" + tooLong},
      {"a path of 79 bytes", {k79}, k79, ""},
      {"a path of 80 bytes reaches the program, which refuses it",
       {k80},
       k80,
       "zedezuv: argument 1" + pathTooLong},
      {"an option word of 80 bytes is no path",
       {"-" + std::string(79, 'c')},
       "-" + std::string(79, 'c'),
       ""},
      {"a path of 80 bytes and more words than a tail holds",
       {k80, std::string(70, 'B')},
       "",
       "zedezuv: argument 2" + tooLong},
      {"the first fault that stops the words is told", {"a b", k80}, "", blank},
  };
  for (const auto& c : cases) {
    HostCommandLine line = Taken(c.words);
    EXPECT_EQ(TailOf(line), c.tail) << c.name;
    EXPECT_EQ(line.tail[1 + line.tail[0]], '\r') << c.name;
    EXPECT_EQ(Said(line), c.said) << c.name;
  }
}

TEST(HostCommandLine, AHostsOwnReasonRefusesTheWordsUnlessAFaultCameFirst) {
  HostCommandLine quoted = StartHostCommandLine();
  const unsigned char word[] = "\"my";
  AddHostWord(quoted, word, 3);
  RefuseHostCommandLine(quoted, 1, "holds a quotation mark");
  FinishHostCommandLine(quoted);
  EXPECT_EQ(quoted.tail[0], 0);
  EXPECT_EQ(Said(quoted), "zedezuv: argument 1 holds a quotation mark");
  HostCommandLine blank = Taken({"a b"});
  RefuseHostCommandLine(blank, 1, "holds a quotation mark");
  EXPECT_NE(Said(blank).find("blank"), std::string::npos);
}

TEST(HostCommandLine, TheHostsOwnWordsStandAlone) {
  EXPECT_TRUE(IsOnlyHostWord(Taken({"--help"}), "--help"));
  EXPECT_FALSE(IsOnlyHostWord(Taken({"--help", "KAV.EXE"}), "--help"));
  EXPECT_FALSE(IsOnlyHostWord(Taken({"--hel"}), "--help"));
  EXPECT_FALSE(IsOnlyHostWord(Taken({"--helpx"}), "--help"));
  EXPECT_FALSE(IsOnlyHostWord(Taken({}), "--help"));
  EXPECT_TRUE(IsOnlyHostWord(Taken({"--version"}), "--version"));
}

// What a host says on standard error beside the program's line, one line a note.
TEST(HostLines, EachNoteIsOneLineThatNamesTheTarget) {
  const struct {
    HostNote note;
    const char* line;
  } cases[] = {
      {HostNote::StampNotKept,
       "zedezuv: KAV.EXE: the system did not keep its old date stamp, so it "
       "carries the time of the write"},
      {HostNote::BrokenOffCustomized, "zedezuv: broken off; KAV.EXE was customized"},
      {HostNote::BrokenOffLeftAsItWas, "zedezuv: broken off; KAV.EXE was left as it was"},
      {HostNote::BrokenOffPartlyWritten,
       "zedezuv: broken off; KAV.EXE may have its configuration block partly written"},
      {HostNote::BrokenOffNotOnTheDisk,
       "zedezuv: broken off; KAV.EXE was written, but may not be on the disk"},
  };
  for (const auto& c : cases) {
    HostLine line = HostNoteLine(c.note, "KAV.EXE", "");
    EXPECT_EQ(std::string(line.text, line.length), c.line);
  }
  HostLine lost = OutputLostLine(false, "No space left on device");
  EXPECT_EQ(std::string(lost.text, lost.length),
            "zedezuv: the report could not be written whole: No space left on device");
}

TEST(HostLines, ALineNeverGrowsPastItsRoom) {
  HostLine line = StartHostLine();
  AddToHostLine(line, std::string(2 * sizeof line.text, 'x').c_str());
  AddNumberToHostLine(line, 4294967295u);
  EXPECT_EQ(line.length, sizeof line.text);
  HostLine number = StartHostLine();
  AddNumberToHostLine(number, 4294967295u);
  AddNumberToHostLine(number, 0);
  EXPECT_EQ(std::string(number.text, number.length), "zedezuv: 42949672950");
}
