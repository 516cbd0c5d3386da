#include "platform/host_command_line.hpp"

namespace {

constexpr const char* HoldsABlank =
    "holds a blank or a control character, which a DOS command line cannot carry";
constexpr const char* TooLong =
    "makes the command line longer than the 126 bytes a DOS command line carries";
constexpr const char* PathTooLong =
    "is a path of more than 79 bytes, longer than a target path can be";
constexpr const char* ImageTooLong = "is an image's path of more than 255 bytes";
constexpr const char* NoImage = "is --image with no image after it";
constexpr const char* ImageTwice = "is a second --image";
constexpr const char* NoVolume = "is --partition with no number from 1 to 32 after it";
constexpr const char* VolumeWithoutImage = "is --partition, and no --image names an image";

static_assert(CommandLineRoom == 126 && PathRoom == 79, "the reasons name the limits");
constexpr unsigned MostVolumeNumber = 32;

// The first fault is told, unless a later one keeps every word from the
// program where the first did not.
void Refuse(HostCommandLine& line, unsigned word, const char* reason, bool carried) {
  if (line.refusal != nullptr && (carried || !line.carried)) return;
  line.refusedWord = word;
  line.refusal = reason;
  line.carried = carried;
}

bool Is(const unsigned char* word, unsigned length, const char* host) {
  unsigned i = 0;
  for (; i < length; ++i) {
    if (host[i] == 0 || static_cast<unsigned char>(host[i]) != word[i]) return false;
  }
  return host[i] == 0;
}

// A volume's number, 1 to 32, in decimal.
bool TakeVolume(HostCommandLine& line, const unsigned char* word, unsigned length) {
  unsigned number = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (word[i] < '0' || word[i] > '9' || number > MostVolumeNumber) return false;
    number = number * 10 + (word[i] - '0');
  }
  if (number == 0 || number > MostVolumeNumber) return false;
  line.image.volume = static_cast<uint8_t>(number);
  return true;
}

void TakeImage(HostCommandLine& line, unsigned number, const unsigned char* word,
               unsigned length) {
  if (length == 0) return Refuse(line, number - 1, NoImage, false);
  if (length > sizeof line.image.name) return Refuse(line, number, ImageTooLong, false);
  for (unsigned i = 0; i < length; ++i)
    line.image.name[i] = word[i];
  line.image.nameLength = static_cast<uint8_t>(length);
  line.image.given = true;
}

// The host's own words: --image IMAGE and --partition N. True when the
// argument was one of them, or the one after.
bool TakeImageWord(HostCommandLine& line, unsigned number, const unsigned char* word,
                   unsigned length) {
  if (line.imageWanted) {
    line.imageWanted = false;
    TakeImage(line, number, word, length);
    return true;
  }
  if (line.volumeWanted) {
    line.volumeWanted = false;
    if (!TakeVolume(line, word, length)) Refuse(line, number - 1, NoVolume, false);
    return true;
  }
  if (Is(word, length, "--image")) {
    if (line.image.given) Refuse(line, number, ImageTwice, false);
    line.imageWanted = true;
    return true;
  }
  if (Is(word, length, "--partition")) {
    line.volumeWanted = true;
    return true;
  }
  return false;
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
  if (TakeImageWord(line, number, word, length)) return;
  for (unsigned i = 0; i < length; ++i) {
    if (word[i] <= 0x20) Refuse(line, number, HoldsABlank, false);
  }
  unsigned at = line.length + (line.tailWords++ > 0 ? 1 : 0);
  line.length = at + length;
  if (line.length > CommandLineRoom) return Refuse(line, number, TooLong, false);
  if (at > 0) line.tail[at] = ' ';
  for (unsigned i = 0; i < length; ++i)
    line.tail[1 + at + i] = word[i];
  if (length > PathRoom && word[0] != '-') Refuse(line, number, PathTooLong, true);
}

bool WantsImage(const HostCommandLine& line) {
  return line.imageWanted;
}

void RefuseHostCommandLine(HostCommandLine& line, unsigned word, const char* reason) {
  Refuse(line, word, reason, false);
}

void FinishHostCommandLine(HostCommandLine& line) {
  if (line.imageWanted) Refuse(line, line.words, NoImage, false);
  if (line.volumeWanted) Refuse(line, line.words, NoVolume, false);
  if (line.image.volume != 0 && !line.image.given)
    Refuse(line, line.words, VolumeWithoutImage, false);
  bool carried = line.refusal == nullptr || line.carried;
  unsigned length = carried ? line.length : 0;
  line.tail[0] = static_cast<unsigned char>(length);
  line.tail[1 + length] = '\r';
  if (!carried) line.image.given = false;
}

bool IsOnlyHostWord(const HostCommandLine& line, const char* word) {
  return line.words == 1 && Is(line.first, line.firstLength, word);
}

HostLine RefusalLine(const HostCommandLine& line) {
  HostLine said = StartHostLine();
  AddToHostLine(said, "argument ");
  AddNumberToHostLine(said, line.refusedWord);
  AddToHostLine(said, " ");
  AddToHostLine(said, line.refusal);
  return said;
}
