#include "platform/host_lines.hpp"

HostLine StartHostLine() {
  HostLine line{};
  for (const char* name = ProgramVersionLine; *name != 0 && *name != ' '; ++name)
    line.text[line.length++] = *name;
  AddToHostLine(line, ": ");
  return line;
}

void AddToHostLine(HostLine& line, const char* text) {
  for (; *text != 0 && line.length < sizeof line.text; ++text)
    line.text[line.length++] = *text;
}

void AddNumberToHostLine(HostLine& line, unsigned number) {
  char digits[11] = {};  // ten digits at most, and the terminator
  unsigned at = sizeof digits - 1;
  do {
    digits[--at] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  AddToHostLine(line, digits + at);
}

HostLine HostNoteLine(HostNote note, const char* path, const char* detail) {
  HostLine line = StartHostLine();
  switch (note) {
    case HostNote::StampNotKept:
      AddToHostLine(line, path);
      AddToHostLine(line, ": the system did not keep its old date stamp, so it carries the time of "
                          "the write");
      return line;
    case HostNote::ImageNotRead:
      AddToHostLine(line, path);
      AddToHostLine(line, ": ");
      AddToHostLine(line, detail);
      return line;
    case HostNote::ImageLocked:
      AddToHostLine(line, path);
      AddToHostLine(line, " is held by another program, such as an emulator that runs it: close "
                          "that first");
      return line;
    case HostNote::ImageMounted:
      AddToHostLine(line, path);
      AddToHostLine(line, " is mounted: unmount it first");
      return line;
    case HostNote::OnSeveralVolumes:
      AddToHostLine(line, path);
      AddToHostLine(line, ": ");
      AddToHostLine(line, detail);
      AddToHostLine(line, ": name one with --partition");
      return line;
    default:
      break;
  }
  AddToHostLine(line, "broken off; ");
  AddToHostLine(line, path);
  switch (note) {
    case HostNote::BrokenOffCustomized:
      AddToHostLine(line, " was customized");
      break;
    case HostNote::BrokenOffPartlyWritten:
      AddToHostLine(line, " may have its configuration block partly written");
      break;
    case HostNote::BrokenOffNotOnTheDisk:
      AddToHostLine(line, " was written, but may not be on the disk");
      break;
    default:
      AddToHostLine(line, " was left as it was");
      break;
  }
  return line;
}

HostLine OutputLostLine(bool helpAsked, const char* reason) {
  HostLine line = StartHostLine();
  AddToHostLine(line, helpAsked ? "the usage text" : "the report");
  AddToHostLine(line, " could not be written whole: ");
  AddToHostLine(line, reason);
  return line;
}
