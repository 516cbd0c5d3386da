#include "driver/standard_output.hpp"

#include "driver/program.hpp"
#include "platform/platform.hpp"

StandardOutputChannel StandardOutput;

namespace {
constexpr auto LineEnd = Counted("\r\n");
}  // namespace

void SetUpStandardOutput() {
  StandardOutput.fill = 0;
  StandardOutput.isDevice = IsCharacterDevice(StandardOutputHandle);
}

// The buffer is emptied before the system is asked to write it, and a break
// during the write waits until it is done: what was buffered is handed over
// once, whole, and never twice.
void HandOverOutput() {
  uint8_t count = StandardOutput.fill;
  if (count == 0) return;
  StandardOutput.fill = 0;
  HoldBreaks();
  WriteFile(StandardOutputHandle, StandardOutput.buffer, count);
  ReleaseBreaks();
}

void AppendOutput(const unsigned char* bytes, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    StandardOutput.buffer[StandardOutput.fill++] = bytes[i];
    if (StandardOutput.fill == StandardOutputBufferSize) HandOverOutput();
  }
}

void AppendLineEnd() {
  AppendOutput(LineEnd.text, LineEnd.length);
}

void FinishOutputCall() {
  if (StandardOutput.isDevice) HandOverOutput();
}
