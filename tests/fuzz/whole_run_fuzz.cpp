// The whole run of the customizer through the fake MS-DOS, with the input
// choosing everything outside the program: the system version, the command
// tail and its length byte, the own path, the target (absent, not a file,
// read-only, of a size near 12,272 or exact, its bytes, its version text
// right or nearly right), standard output's kind, and one fault (a call
// failing, alone or from then on, cut short, broken into by Ctrl-C, or the
// machine stopping after it). One bit makes it a run inside a disk image
// (--image DISK.IMG, a hand-laid FAT12 volume alone or a drive of an MBR
// disk, the target at the path the line names when that is one of 8.3 names,
// --partition none, the target's, another or none such): the image is then
// what absent, not a file and read-only apply to.
//
// The run without the fault must give the outcome that the input implies,
// read from the words by the rules alone (command_line_reading.hpp), never
// by the program's parse; the run with it, the outcome the fault oracle
// knows beforehand. Either broken
// aborts with what broke.
//
// Input: 12 bytes of choices (see Choices), the tail text, a 0 byte, the
// own path, a 0 byte, then bytes for the target's configuration block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_line_reading.hpp"
#include "fat_image.hpp"
#include "fault_oracle.hpp"
#include "fuzz/fuzz_support.hpp"
#include "test_support.hpp"

namespace {

enum class TargetKind : uint8_t { Present, Absent, NotAFile, ReadOnly };

struct Choices {
  uint8_t version;
  uint8_t tailLength;
  bool device;
  TargetKind target;
  int sizeDelta;      // 0: exactly 12,272 bytes
  int versionByte;    // -1: "1.32"; else the index 0..3 of the byte that differs
  uint8_t versionTo;  // what it holds then
  uint8_t faultKind;  // 0: none; else Kind + 1
  uint16_t faultIndex;
  bool inImage;
  TargetDiskLayout layout;
  uint8_t volumeChoice;  // 0: none asked for; 1: the target's; 2: another; 3: one past them
};

Choices Choose(const uint8_t* d) {
  Choices c{};
  c.version = d[0];
  c.tailLength = d[1];
  c.device = d[2] & 1;
  c.target = static_cast<TargetKind>((d[2] >> 1) & 3);
  // Mostly the exact size; else a few bytes either way, or far off.
  int8_t delta = static_cast<int8_t>(d[3]);
  c.sizeDelta = (d[2] & 0x08) ? 0 : (d[2] & 0x10) ? delta * 40 : delta % 3;
  c.versionByte = (d[2] & 0x20) ? d[4] % 4 : -1;
  c.versionTo = d[5];
  c.faultKind = d[6] % 8;
  c.faultIndex = static_cast<uint16_t>(d[7] | d[8] << 8);
  c.inImage = d[9] & 1;
  c.layout.mbr = d[9] & 2;
  c.layout.onPrimary = d[9] & 4;
  c.layout.clusterSectors = static_cast<uint8_t>(1 << ((d[9] >> 3) % 3));
  c.layout.fragmented = d[9] & 0x20;
  c.volumeChoice = d[10] % 4;
  return c;
}

Bytes TargetBytes(const Choices& c, const uint8_t* block, size_t blockSize) {
  Bytes image = MadeUpTarget();
  for (size_t i = 0; i < blockSize && i < 43; ++i)
    image[11519 + i] = block[i];
  if (c.versionByte >= 0) image[477 + static_cast<size_t>(c.versionByte)] = c.versionTo;
  image.resize(static_cast<size_t>(12272 + c.sizeDelta), 0x5A);
  return image;
}

// The path the program opened its target by, if it opened one.
std::string OpenedPath(const Baseline& base) {
  for (const ServiceCall& call : base.calls) {
    if (call.service == Service::OpenFileToRead) return call.path;
  }
  return "";
}

// A path inside the image as a lookup takes it apart: names between
// separators ("\" or "/"), empty ones passed over, letters of either case.
// Those this test lays out are 8.3 names of letters, digits and "_" (at most
// eight folders deep); for any other path the target lies at \KAV.EXE,
// where no such path can reach it.
bool EightDotThreePath(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::string name;
  for (char c : path + '\\') {
    if (c != '\\' && c != '/') {
      name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      continue;
    }
    if (name.empty()) continue;
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    bool plain = true;
    for (char n : base + extension)
      plain = plain && ((n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9') || n == '_');
    bool fits = !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
                (dot == std::string::npos || !extension.empty());
    if (!plain || !fits) return false;
    names.push_back(name);
    name.clear();
  }
  return !names.empty() && names.size() <= 9;
}

// The image the run works in, with the target at the path when it is one.
struct ImageRun {
  bool reachable = false;  // the target at the path, on the volume asked for
  TargetDisk disk;
};

ImageRun LayImage(const Choices& c, const std::string& path, const Bytes& target,
                  FakeDos& machine) {
  ImageRun run;
  std::vector<std::string> names;
  bool named = EightDotThreePath(path, names);
  if (!named) names = {"KAV.EXE"};
  std::string name = names.back();
  names.pop_back();
  run.disk = LayTargetDisk(c.layout, names, name, target);
  uint8_t holder = static_cast<uint8_t>(run.disk.facts.targetVolume);
  uint8_t other = holder == 1 ? 2 : 1;
  const uint8_t volumes[] = {0, holder, other, 3};
  uint8_t asked = volumes[c.volumeChoice];
  run.reachable = named && (asked == 0 || asked == holder);
  const std::string image = "DISK.IMG";
  machine.image.given = true;
  machine.image.volume = asked;
  machine.image.nameLength = static_cast<uint8_t>(image.size());
  std::copy(image.begin(), image.end(), machine.image.name);
  return run;
}

bool CallOfImageOpen(const Baseline& base) {
  for (const ServiceCall& call : base.calls) {
    if (call.service == Service::OpenImageToRead) return true;
  }
  return false;
}

// The run without a fault must give what the input implies.
void CheckBaseline(const Baseline& base, const Choices& c, const AskedFor& asked,
                   bool targetAdded, const Bytes& target, const ImageRun& image) {
  if (base.outcome.exitCode != 0) Broken("exit code without a fault");
  std::string path = OpenedPath(base);
  bool imageOpened = CallOfImageOpen(base);
  if (asked.usage) {
    if (base.outcome.offered != UsageText || !path.empty() || imageOpened)
      Broken("a faulty line not refused");
    return;
  }
  if (c.inImage ? !path.empty() || !imageOpened : path != asked.path)
    Broken("the target opened is not the one the line names");
  const Bytes& original = target;
  std::string result;
  Bytes file = original;
  if (!targetAdded || c.target == TargetKind::NotAFile || (c.inImage && !image.reachable)) {
    result = "Not found";
  } else if (original.size() != 12272) {
    result = "Abnormal file size";
  } else if (std::memcmp(original.data() + 477, "1.32", 4) != 0) {
    result = "Unknown version";
  } else if (c.target == TargetKind::ReadOnly) {
    result = "Customizing ... Failed!!";
  } else {
    result = "Customizing ... Complete!!";
    file = AppliedTo(original, asked);
  }
  std::string subject = c.inImage ? "DISK.IMG:" + asked.path : path;
  if (base.outcome.offered != subject + ": " + result + "\r\n")
    Broken("the line \"" + base.outcome.offered + "\" for " + result);
  if (!c.inImage) {
    if (targetAdded && base.outcome.file != file) Broken("the target without a fault");
    if (targetAdded && base.outcome.stamp != base.originalStamp)
      Broken("the stamp without a fault");
    return;
  }
  // In the image: the block where the layout put the target's byte 11,519,
  // and the stamp of a written file.
  Bytes disk = image.disk.bytes;
  bool written = result == "Customizing ... Complete!!";
  if (written) {
    for (size_t i = 11519; i < 11562; ++i)
      disk[image.disk.facts.placeOf(i)] = file[i];
  }
  if (targetAdded && base.outcome.file != disk) Broken("the image without a fault");
  uint32_t stamp = written ? WrittenNowStamp : base.originalStamp;
  if (targetAdded && base.outcome.stamp != stamp) Broken("the image's stamp without a fault");
}

EndCount WholeRuns{"whole runs"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t ChoiceBytes = 12;
  if (size < ChoiceBytes) return 0;
  Choices c = Choose(data);
  const uint8_t* rest = data + ChoiceBytes;
  size_t left = size - ChoiceBytes;
  const void* tailEnd = std::memchr(rest, 0, left);
  size_t tailSize =
      tailEnd ? static_cast<size_t>(static_cast<const uint8_t*>(tailEnd) - rest) : left;
  FakeDos machine;
  machine.version = c.version;
  machine.tailLengthByte = c.tailLength;
  machine.commandTail.assign(reinterpret_cast<const char*>(rest), std::min<size_t>(tailSize, 127));
  rest += std::min(tailSize + 1, left);
  left -= std::min(tailSize + 1, left);
  const void* pathEnd = std::memchr(rest, 0, left);
  size_t pathSize =
      pathEnd ? static_cast<size_t>(static_cast<const uint8_t*>(pathEnd) - rest) : left;
  machine.ownPath.assign(reinterpret_cast<const char*>(rest), std::min<size_t>(pathSize, 255));
  rest += std::min(pathSize + 1, left);
  left -= std::min(pathSize + 1, left);
  machine.outputInformation = c.device ? ConsoleInformation : DiskFileInformation;

  // What the line asks for, and where the target is, by the rules alone.
  AskedFor asked = ReadCommandLine(machine.commandTail, c.tailLength, c.version, machine.ownPath,
                                   c.inImage);
  std::string path = asked.usage ? "" : asked.path;
  bool targetAdded = !path.empty() && c.target != TargetKind::Absent;
  Bytes target = TargetBytes(c, rest, left);
  ImageRun image;
  if (c.inImage) image = LayImage(c, path, target, machine);
  std::string file = c.inImage ? "DISK.IMG" : path;
  if (targetAdded) {
    FakeFile& added = machine.addFile(file, c.inImage ? image.disk.bytes : target, TargetStamp);
    added.readOnly = c.target == TargetKind::ReadOnly;
    added.notAFile = c.target == TargetKind::NotAFile;
  }
  Baseline base = Learn(machine, file, c.inImage ? &image.disk.facts : nullptr);
  ++WholeRuns.count;
  CheckBaseline(base, c, asked, targetAdded, target, image);
  if (c.faultKind == 0) return 0;
  Fault fault{};
  if (!FaultOfKind(base, static_cast<Kind>(c.faultKind - 1), c.faultIndex, fault)) return 0;
  FaultRun run = RunWith(machine, base, fault);
  ++WholeRuns.count;
  std::vector<std::string> broken = Differences(base, run, fault);
  if (!broken.empty()) Broken(Describe(fault) + ": " + broken.front());
  return 0;
}
