// A host program's command line (POSIX, Windows), made into the DOS command
// tail the program reads. The words are joined by single blanks, as a DOS
// shell passes them. A command line that no tail can carry (a word holding a
// blank or a control byte below 20h, more than 126 bytes in all) is
// delivered as an empty one, never cut or split, so the usage text shows; a
// path longer than 79 bytes does reach the program, which refuses it. Either
// way one line on standard error says why. --help and --version alone are
// the host's own words. Freestanding, so both hosts share it: each keeps only
// where its words come from, and Windows its rule about quotation marks.
#pragma once

#include "platform/host_lines.hpp"
#include "platform/platform.hpp"

struct HostCommandLine {
  unsigned char tail[1 + CommandTailRoom];  // as at PSP 80h: length, text, CR
  unsigned words;
  unsigned length;             // of the words joined, even beyond the tail's room
  unsigned refusedWord;        // the word at fault, from 1; 0 while none is
  const char* refusal;         // why, or null
  bool carried;                // whether the words reach the program all the same
  const unsigned char* first;  // the first word, for the host's own words
  unsigned firstLength;
};

// Starts an empty command line.
HostCommandLine StartHostCommandLine();

// Adds the next word; the first fault found is the one told.
void AddHostWord(HostCommandLine& line, const unsigned char* word, unsigned length);

// Refuses the command line at word `word` (from 1) for a host's own reason,
// unless a fault was found already: no word reaches the program.
void RefuseHostCommandLine(HostCommandLine& line, unsigned word, const char* reason);

// Ends the tail: empty when the words cannot reach the program.
void FinishHostCommandLine(HostCommandLine& line);

// Whether the command line is the one word given.
bool IsOnlyHostWord(const HostCommandLine& line, const char* word);

// The line for standard error, without its end: "zedezuv: argument 2 …".
HostLine RefusalLine(const HostCommandLine& line);
