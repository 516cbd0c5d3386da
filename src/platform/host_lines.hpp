// The lines a host program (POSIX, Windows) writes to standard error, which
// the page shows beside the program's text: MS-DOS says nothing but that.
// Each begins with the program's name, the first word of its version line,
// and ends in the host's own line end. Freestanding, so both hosts share it.
#pragma once

#include "platform/platform.hpp"

struct HostLine {
  char text[512];
  unsigned length;
};

// "zedezuv: "
HostLine StartHostLine();
// Adds a zero-terminated text; what does not fit is left out.
void AddToHostLine(HostLine& line, const char* text);
void AddNumberToHostLine(HostLine& line, unsigned number);

// The line for a note about the target or the image at `path`, with its
// detail where the note has one, without its end.
HostLine HostNoteLine(HostNote note, const char* path, const char* detail);

// The line for a report or usage text that standard output did not take
// whole, with the system's reason, without its end.
HostLine OutputLostLine(bool helpAsked, const char* reason);
