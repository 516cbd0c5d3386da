#include "platform/host_command_line.hpp"

namespace {

constexpr const char* HoldsABlank =
    "holds a blank or a control character, which a DOS command line cannot carry";
constexpr const char* TooLong =
    "makes the command line longer than the 126 bytes a DOS command line carries";
constexpr const char* PathTooLong =
    "is a path of more than 79 bytes, longer than a target path can be";

static_assert(CommandLineRoom == 126 && PathRoom == 79, "the reasons name the limits");

// The first fault is told, unless a later one keeps every word from the
// program where the first did not.
void Refuse(HostCommandLine& line, unsigned word, const char* reason, bool carried) {
  if (line.refusal != nullptr && (carried || !line.carried)) return;
  line.refusedWord = word;
  line.refusal = reason;
  line.carried = carried;
}

}  // namespace

HostCommandLine StartHostCommandLine() {
  HostCommandLine line{};
  line.carried = true;
  return line;
}

void AddHostWord(HostCommandLine& line, const unsigned char* word, unsigned length) {
  unsigned number = ++line.words;
  if (number == 1) {
    line.first = word;
    line.firstLength = length;
  }
  for (unsigned i = 0; i < length; ++i) {
    if (word[i] <= 0x20) Refuse(line, number, HoldsABlank, false);
  }
  unsigned at = line.length + (number > 1 ? 1 : 0);
  line.length = at + length;
  if (line.length > CommandLineRoom) return Refuse(line, number, TooLong, false);
  if (at > 0) line.tail[at] = ' ';
  for (unsigned i = 0; i < length; ++i)
    line.tail[1 + at + i] = word[i];
  if (length > PathRoom && word[0] != '-') Refuse(line, number, PathTooLong, true);
}

void RefuseHostCommandLine(HostCommandLine& line, unsigned word, const char* reason) {
  Refuse(line, word, reason, false);
}

void FinishHostCommandLine(HostCommandLine& line) {
  bool carried = line.refusal == nullptr || line.carried;
  unsigned length = carried ? line.length : 0;
  line.tail[0] = static_cast<unsigned char>(length);
  line.tail[1 + length] = '\r';
}

bool IsOnlyHostWord(const HostCommandLine& line, const char* word) {
  if (line.words != 1) return false;
  unsigned i = 0;
  for (; i < line.firstLength; ++i) {
    if (word[i] == 0 || static_cast<unsigned char>(word[i]) != line.first[i]) return false;
  }
  return word[i] == 0;
}

HostLine RefusalLine(const HostCommandLine& line) {
  HostLine said = StartHostLine();
  AddToHostLine(said, "argument ");
  AddNumberToHostLine(said, line.refusedWord);
  AddToHostLine(said, " ");
  AddToHostLine(said, line.refusal);
  return said;
}
