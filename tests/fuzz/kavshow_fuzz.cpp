// kavshow on any target image, any command words and any path, through the
// fake MS-DOS. Whatever it is given, its report is valid UTF-8 with no
// control character but the line ends, it shows the path as a small reading
// of the rules written here shows it, its JSON report parses and gives the
// path's text and bytes, it never writes to the target, and a dry run's
// "after" is what the words ask for, read by the rules alone
// (command_line_reading.hpp), never by the program's parse.
//
// Input: a byte of choices (bit 0: --json; bit 1: the target's size is off;
// bit 2: a path of the input's own), the command words up to a 0 byte, the
// path up to a 0 byte when bit 2 is set, then bytes over the target's
// configuration block and, past its 43 bytes, over its version text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <algorithm>

#include "command_line_reading.hpp"
#include "fuzz/fuzz_support.hpp"
#include "test_support.hpp"

namespace {

// The length of the well-formed UTF-8 character at `at` and its code, or 0.
size_t Utf8Character(const std::string& text, size_t at, uint32_t& code) {
  unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

bool IsControl(uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

// Well-formed UTF-8 and no control character but CR and LF.
bool IsCleanText(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    size_t length = Utf8Character(text, at, code);
    if (length == 0 || (IsControl(code) && code != '\r' && code != '\n')) return false;
    at += length;
  }
  return true;
}

// A path as the text report shows it: each character of well-formed UTF-8
// as it is, but a control character, and each byte that is not UTF-8, as
// its bytes in hexadecimal, <1B>.
std::string Shown(const std::string& path) {
  std::string shown;
  for (size_t at = 0; at < path.size();) {
    uint32_t code = 0;
    size_t length = Utf8Character(path, at, code);
    bool kept = length != 0 && !IsControl(code);
    for (size_t i = 0; i < (length ? length : 1); ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", static_cast<unsigned char>(path[at + i]));
      shown += kept ? std::string(1, path[at + i]) : std::string(hex);
    }
    at += length ? length : 1;
  }
  return shown;
}

// A path as the JSON report gives it: its text, each byte that is not UTF-8
// as U+FFFD; and whether it is UTF-8 throughout.
std::string JsonText(const std::string& path, bool& whole) {
  std::string text;
  whole = true;
  for (size_t at = 0; at < path.size();) {
    uint32_t code = 0;
    size_t length = Utf8Character(path, at, code);
    whole = whole && length != 0;
    text += length ? path.substr(at, length) : std::string("\xEF\xBF\xBD");
    at += length ? length : 1;
  }
  return text;
}

// The path word of the input's own bytes: no blank or control byte, no "-"
// first, at most 79 bytes.
std::string PathWord(std::string bytes) {
  for (char& c : bytes) {
    if (static_cast<unsigned char>(c) <= 0x20) c = '_';
  }
  if (!bytes.empty() && bytes[0] == '-') bytes[0] = '_';
  return bytes.empty() ? "KAV.EXE" : bytes.substr(0, 79);
}

FakeDos MachineFor(const std::string& tail, const std::string& path, const Bytes& target) {
  FakeDos dos;
  dos.commandTail = tail;
  dos.outputInformation = DiskFileInformation;
  dos.addFile(path, target, TargetStamp);
  return dos;
}

// The words without kavshow's own word --json, as the tail splits them.
std::string WithoutJsonWord(const std::string& words) {
  std::string kept;
  size_t at = 0;
  while (at < words.size()) {
    size_t end = at;
    while (end < words.size() && static_cast<unsigned char>(words[end]) > 0x20)
      ++end;
    std::string word = words.substr(at, end - at);
    if (!word.empty() && word != "--json") kept += word + " ";
    at = end + 1;
  }
  return kept;
}

// The dry run's "after" against the bytes the words ask for.
void CheckAfter(const nlohmann::json& after, const Bytes& written) {
  constexpr size_t Block = 11519;
  auto byte = [&](size_t offset) { return static_cast<int>(written[Block + offset]); };
  bool same = after["columns"] == byte(2) && after["rows"] == byte(3) &&
              after["lowercase"]["byte"] == byte(1) && after["unpackedNames"]["byte"] == byte(0);
  for (size_t slot = 0; slot < 6; ++slot) {
    for (size_t i = 0; i < 5; ++i)
      same = same && after["slots"][slot]["bytes"][i] == byte(7 + slot * 6 + i);
  }
  if (!same) Broken("the dry run's after is not what the words ask for");
}

EndCount Reports{"reports"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool json = data[0] & 1;
  const uint8_t* rest = data + 1;
  size_t left = size - 1;
  std::string words = TakeText(rest, left, 100);
  std::string path = (data[0] & 4) ? PathWord(TakeText(rest, left, 79)) : "KAV.EXE";
  Bytes target = MadeUpTarget();
  for (size_t i = 0; i < left && i < 43; ++i)
    target[11519 + i] = rest[i];
  for (size_t i = 43; i < left && i < 47; ++i)
    target[477 + i - 43] = rest[i];
  if (data[0] & 2) target.resize(12272 + (data[0] >> 2) % 5 - 2);

  std::string tail = words + (json ? " --json " : " ") + path;
  FakeDos dos = MachineFor(tail, path, target);
  int exitCode = RunProgram(dos);
  ++Reports.count;
  const std::string& report = dos.offered;
  if (exitCode != 0) Broken("exit code");
  if (!IsCleanText(report)) Broken("the report is not clean UTF-8 text");
  const FakeFile& file = *dos.file(path);
  if (file.bytes != target || file.stamp.opaque[0] != TargetStamp) Broken("the target changed");
  for (const ServiceCall& call : dos.calls) {
    if (call.service == Service::OpenFileToWrite) Broken("the target was opened for writing");
  }
  // The words as the program gets them: a tail holds 127 bytes.
  std::string delivered = tail.substr(0, 127);
  AskedFor asked = ReadCommandLine(WithoutJsonWord(delivered), -1, 5, "");
  if (asked.usage || asked.path != path) return 0;  // the usage text, or another word's path
  std::vector<std::string> given = TailWords(delivered);
  if (std::find(given.begin(), given.end(), "--json") == given.end()) {
    if (report.rfind(Shown(path) + ": ", 0) != 0) Broken("the path is not shown as the rules show it");
    return 0;
  }
  nlohmann::json parsed = nlohmann::json::parse(report, nullptr, false);
  if (parsed.is_discarded()) Broken("the JSON report does not parse");
  bool whole = true;
  std::string text = JsonText(path, whole);
  if (parsed["path"] != text) Broken("the JSON path " + parsed["path"].dump() + " is not " + text);
  if (whole == parsed.contains("pathBytes")) Broken("pathBytes where the path is UTF-8, or none where not");
  if (!whole) {
    std::vector<int> bytes;
    for (char c : path)
      bytes.push_back(static_cast<unsigned char>(c));
    if (parsed["pathBytes"] != bytes) Broken("pathBytes are not the path's bytes");
  }
  if (!parsed.contains("after")) return 0;
  // A target that cannot be loaded has nothing before or after: its keys
  // stand, each null.
  bool loadable = target.size() == 12272 && std::string(target.begin() + 477,
                                                        target.begin() + 481) == "1.32";
  if (!loadable) {
    if (!parsed["after"].is_null() || !parsed["version"].is_null() || !parsed["settings"].is_null())
      Broken("a target not loaded has an after, a version or settings");
    return 0;
  }
  CheckAfter(parsed["after"], AppliedTo(target, asked));
  return 0;
}
