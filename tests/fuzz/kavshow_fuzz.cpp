// kavshow on any target image and any command words, through the fake
// MS-DOS. Whatever it is given, its report is valid UTF-8 with no control
// character but the line ends, its JSON report parses, it never writes to
// the target, and a dry run's "after" is what the customizer writes for the
// same words.
//
// Input: a byte of choices (bit 0: --json; bit 1: the target's size is off),
// the command words up to a 0 byte, then bytes over the target's
// configuration block and, past its 43 bytes, over its version text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "cmdline/options.hpp"
#include "zedezuv/command_line.hpp"
#include "zedezuv/customize_target.hpp"
#include "process/program.hpp"
#include "fuzz/fuzz_support.hpp"
#include "test_support.hpp"

namespace {

OptionsRecord CustomizerOptions;

// Well-formed UTF-8 and no control character but CR and LF.
bool IsCleanText(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\r' && lead != '\n') || lead == 0x7F) return false;
      ++at;
      continue;
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return false;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      unsigned char next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF || (code >= 0x80 && code < 0xA0)) return false;
    at += length;
  }
  return true;
}

FakeDos MachineFor(const std::string& tail, const Bytes& target) {
  FakeDos dos;
  dos.commandTail = tail;
  dos.outputInformation = DiskFileInformation;
  dos.addFile("KAV.EXE", target, TargetStamp);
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

// What the customizer writes for the words; empty when it writes nothing.
Bytes CustomizerWrites(const std::string& words, const Bytes& target) {
  FakeDos dos = MachineFor(WithoutJsonWord(words) + "KAV.EXE", target);
  int exitCode = RunSteps(dos, [] {
    StartProgram();
    RestoreInterruptHandlers();
    if (!ParseCommandLine(CustomizerOptions)) ShowUsage();
    CustomizeTarget(CustomizerOptions);
    EndProgram(0, RunOutcome::Done);
  });
  if (exitCode != 0 || dos.offered.find("Complete!!") == std::string::npos) return {};
  return dos.file("KAV.EXE")->bytes;
}

// The dry run's "after" against the bytes the customizer wrote.
void CheckAfter(const nlohmann::json& after, const Bytes& written) {
  constexpr size_t Block = 11519;
  auto byte = [&](size_t offset) { return static_cast<int>(written[Block + offset]); };
  bool same = after["columns"] == byte(2) && after["rows"] == byte(3) &&
              after["lowercase"]["byte"] == byte(1) && after["unpackedNames"]["byte"] == byte(0);
  for (size_t slot = 0; slot < 6; ++slot) {
    for (size_t i = 0; i < 5; ++i)
      same = same && after["slots"][slot]["bytes"][i] == byte(7 + slot * 6 + i);
  }
  if (!same) Broken("the dry run's after is not what the customizer writes");
}

EndCount Reports{"reports"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool json = data[0] & 1;
  const uint8_t* rest = data + 1;
  size_t left = size - 1;
  std::string words = TakeText(rest, left, 100);
  Bytes target = MadeUpTarget();
  for (size_t i = 0; i < left && i < 43; ++i)
    target[11519 + i] = rest[i];
  for (size_t i = 43; i < left && i < 47; ++i)
    target[477 + i - 43] = rest[i];
  if (data[0] & 2) target.resize(12272 + (data[0] >> 2) % 5 - 2);

  FakeDos dos = MachineFor(words + (json ? " --json" : "") + " KAV.EXE", target);
  int exitCode = RunProgram(dos);
  ++Reports.count;
  const std::string& report = dos.offered;
  if (exitCode != 0) Broken("exit code");
  if (!IsCleanText(report)) Broken("the report is not clean UTF-8 text");
  const FakeFile& file = *dos.file("KAV.EXE");
  if (file.bytes != target || file.stamp.opaque[0] != TargetStamp) Broken("the target changed");
  for (const ServiceCall& call : dos.calls) {
    if (call.service == Service::OpenFileToWrite) Broken("the target was opened for writing");
  }
  if (!json || report.rfind("{", 0) != 0) return 0;  // the usage text, or no JSON asked for
  nlohmann::json parsed = nlohmann::json::parse(report, nullptr, false);
  if (parsed.is_discarded()) Broken("the JSON report does not parse");
  if (!parsed.contains("after")) return 0;
  Bytes written = CustomizerWrites(words, target);
  if (written.empty()) Broken("a dry run for words the customizer does not take");
  CheckAfter(parsed["after"], written);
  return 0;
}
