#include "process/standard_output.hpp"

#include "platform/platform.hpp"
#include "process/program.hpp"

namespace {

constexpr uint8_t StandardOutputBufferSize = 128;
constexpr auto LineEnd = Counted("\r\n");

struct StandardOutputChannel {
  bool isDevice;
  uint8_t fill;
  unsigned char buffer[StandardOutputBufferSize];
};

StandardOutputChannel StandardOutput;

}  // namespace

void SetUpStandardOutput() {
  StandardOutput.fill = 0;
  StandardOutput.isDevice = IsCharacterDevice(StandardOutputHandle);
}

// The buffer is emptied before the system is asked to write it, and a break
// during the write waits until it is done: what was buffered is flushed
// once, whole, and never twice.
void FlushOutput() {
  uint8_t count = StandardOutput.fill;
  if (count == 0) return;
  StandardOutput.fill = 0;
  HoldBreaks();
  WriteFile(StandardOutputHandle, StandardOutput.buffer, count);
  ReleaseBreaks();
}

uint8_t BufferedOutputLength() {
  return StandardOutput.fill;
}

void AppendOutput(const unsigned char* bytes, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    StandardOutput.buffer[StandardOutput.fill++] = bytes[i];
    if (StandardOutput.fill == StandardOutputBufferSize) FlushOutput();
  }
}

void AppendLineEnd() {
  AppendOutput(LineEnd.text, LineEnd.length);
}

void FinishOutputCall() {
  if (StandardOutput.isDevice) FlushOutput();
}
