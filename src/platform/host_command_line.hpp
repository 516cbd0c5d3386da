// A host program's command line (POSIX, Windows), made into the DOS command
// tail the program reads. The words are joined by single blanks, as a DOS
// shell passes them. A command line that no tail can carry (a word holding a
// blank or a control byte below 20h, more than 126 bytes in all) is
// delivered as an empty one, never cut or split, so the usage text shows; a
// path longer than 79 bytes does reach the program, which refuses it. Either
// way one line on standard error says why. --help and --version alone are
// the host's own words, and so are --image IMAGE and --partition N, which may
// stand anywhere and are no words of the tail: a disk image to work in, and
// the volume of it. Freestanding, so both hosts share it: each keeps only
// where its words come from, and Windows its rule about quotation marks.
#pragma once

#include "platform/host_lines.hpp"
#include "platform/platform.hpp"

struct HostCommandLine {
  unsigned char tail[1 + CommandTailRoom];  // as at PSP 80h: length, text, CR
  unsigned words;              // all the arguments
  unsigned tailWords;          // those that are words of the tail
  unsigned length;             // of the tail's words joined, even beyond the tail's room
  ImageRequest image;
  bool imageWanted;            // --image came, its image not yet
  bool volumeWanted;           // --partition came, its number not yet
  unsigned refusedWord;        // the word at fault, from 1; 0 while none is
  const char* refusal;         // why, or null
  bool carried;                // whether the words reach the program all the same
  const unsigned char* first;  // the first word, for the host's own words
  unsigned firstLength;
};

// Starts an empty command line.
HostCommandLine StartHostCommandLine();

// Adds the next argument; the first fault found is the one told.
void AddHostWord(HostCommandLine& line, const unsigned char* word, unsigned length);

// Whether the argument just added was the host's word --image, so that the
// next one is the image's path: a host whose arguments come as one line
// (Windows) takes that path by its own rules.
bool WantsImage(const HostCommandLine& line);

// Refuses the command line at word `word` (from 1) for a host's own reason,
// unless a fault was found already: no word reaches the program.
void RefuseHostCommandLine(HostCommandLine& line, unsigned word, const char* reason);

// Ends the tail: empty when the words cannot reach the program.
void FinishHostCommandLine(HostCommandLine& line);

// Whether the command line is the one word given.
bool IsOnlyHostWord(const HostCommandLine& line, const char* word);

// The line for standard error, without its end: "zedezuv: argument 2 …".
HostLine RefusalLine(const HostCommandLine& line);
