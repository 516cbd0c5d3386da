// Entered by the DOS layer before each INT 21h request it makes, with the
// request's AX: the function number in AH, and in AL what is asked of it (a
// subfunction, or an open's access and sharing). The programs keep the empty
// default of services.cpp; the DOS tests' builds link one of their own, which
// raises Ctrl-C at a chosen request, since DOS emulators do not deliver Ctrl-C
// to a program themselves, or records what the opens ask for.
#pragma once

#include <stdint.h>

void BeforeDosRequest(uint16_t request);
