// Entered by the DOS layer before each INT 21h request it makes, with the
// request's function number. The programs keep the empty default of services.cpp;
// the DOS tests' build links one of its own, which raises Ctrl-C at a chosen
// request, since DOS emulators do not deliver Ctrl-C to a program themselves.
#pragma once

#include <stdint.h>

void BeforeDosRequest(uint8_t function);
