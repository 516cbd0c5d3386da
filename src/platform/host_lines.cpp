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
  char digits[10];
  unsigned count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  char text[11] = {};
  for (unsigned i = 0; i < count; ++i)
    text[i] = digits[count - 1 - i];
  AddToHostLine(line, text);
}

HostLine HostNoteLine(HostNote note, const char* path) {
  HostLine line = StartHostLine();
  if (note == HostNote::StampNotKept) {
    AddToHostLine(line, path);
    AddToHostLine(
        line, ": the system did not keep its old date stamp, so it carries the time of the write");
    return line;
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
