#include "platform/host_services.hpp"

HostCommandLine HostArguments;
MadeUpVectors HostVectors;

void NoticeBreak() {
  if (!TakeRaisedBreak()) return;
  if (BreakReachesTheProgram(HostVectors)) {
    BreakHandler();
  } else {
    EndAsTheSystemDoes(BreakExitCode);
  }
}

const unsigned char* CommandTail() {
  return HostArguments.tail;
}

// A host is a system of version 3 or later, which gives a program its path.
uint8_t SystemVersion() {
  NoticeBreak();
  return 5;
}

InterruptVector GetVector(uint8_t number) {
  NoticeBreak();
  return GetMadeUpVector(HostVectors, number);
}

void SetVector(uint8_t number, InterruptVector handler) {
  NoticeBreak();
  SetMadeUpVector(HostVectors, number, handler);
}
