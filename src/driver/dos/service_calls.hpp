// Called by the DOS layer before every INT 21h request, with its function
// number. The program does nothing here; a test build links in its own
// version, which raises Ctrl-C at a chosen request, since DOS emulators do
// not deliver Ctrl-C to a program themselves.
#pragma once

#include <stdint.h>

void NoteServiceCall(uint8_t function);
