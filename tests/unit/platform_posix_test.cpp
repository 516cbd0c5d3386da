// The host platform layer against the seam's contract on breaks: a signal
// that is a break (SIGINT, SIGTERM, SIGHUP) is noticed by the next service,
// which enters BreakHandler when vector 23h is the program's and ends the
// process with BreakExitCode when it is not. Linked with posix.cpp in place
// of a program, it prints "N passed, N failed".
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace {

unsigned BreaksHandled = 0;
unsigned Passed = 0;
unsigned Failed = 0;

void Check(bool holds, const char* what, int sent) {
  ++(holds ? Passed : Failed);
  if (!holds) printf("FAIL %s after signal %d\n", what, sent);
  fflush(stdout);
}

struct Service {
  const char* name;
  void (*call)();
};

constexpr InterruptVector Elsewhere = {0x1234, 0x5678};

const Service Services[] = {
    {"SystemVersion", [] { SystemVersion(); }},
    {"GetVector", [] { GetVector(0x10); }},
    {"SetVector", [] { SetVector(0x10, Elsewhere); }},
    {"IsCharacterDevice", [] { IsCharacterDevice(StandardOutputHandle); }},
    {"OwnPath",
     [] {
       unsigned char path[255];
       OwnPath(path);
     }},
    {"WriteFile", [] { WriteFile(StandardOutputHandle, "", 0); }},
};

}  // namespace

void BreakHandler() {
  ++BreaksHandled;
}

void ProgramEntry() {
  const int breaks[] = {SIGINT, SIGTERM, SIGHUP};
  SetVector(BreakVector, ProgramHandlerVector(BreakVector));
  for (int sent : breaks) {
    for (const Service& service : Services) {
      unsigned before = BreaksHandled;
      raise(sent);
      service.call();
      Check(BreaksHandled == before + 1, service.name, sent);
    }
  }
  // A failure counts as nothing done, and changes nothing a later call sees.
  constexpr FileHandle NoHandle = 999;
  char bytes[4] = {};
  FileStamp stamp{};
  Check(ReadFile(NoHandle, bytes, sizeof bytes) == 0, "a failed read counts 0", 0);
  Check(WriteFile(NoHandle, bytes, sizeof bytes) == 0, "a failed write counts 0", 0);
  Check(!GetFileStamp(NoHandle, stamp), "a failed stamp read says so", 0);
  Check(!SetFileStamp(NoHandle, stamp), "a failed stamp set says so", 0);
  Check(!CloseFile(NoHandle), "a failed close says so", 0);
  FileHandle handle = 0;
  FileIdentity identity{};
  Check(!OpenFileToRead("/nonexistent/KAV.EXE", handle, identity), "no such file", 0);
  Check(!OpenFileToRead("/dev/null", handle, identity), "a device does not open", 0);
  Check(!OpenFileToWrite("/dev/null", identity, handle), "nor for writing", 0);
  Check(GetVector(0x10) == Elsewhere, "a vector set is the one got", 0);
  // With the system's own handler in vector 23h, a break ends the process.
  InterruptVector system = {0x23 * 4, 0xF000};
  for (int sent : breaks) {
    pid_t child = fork();
    if (child == 0) {
      SetVector(BreakVector, system);
      raise(sent);
      GetVector(0);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == BreakExitCode, "the system's handler", sent);
  }
  printf("%u passed, %u failed\n", Passed, Failed);
  fflush(stdout);
  Terminate(Failed == 0 ? 0 : 1);
}
