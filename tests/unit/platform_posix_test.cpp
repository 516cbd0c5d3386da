// The host platform layer against the seam's contract on breaks: a signal
// that is a break (SIGINT, SIGTERM, SIGHUP) is noticed by the next service,
// which enters BreakHandler when vector 23h is the program's and ends the
// process with BreakExitCode when it is not. Also its line ends, its exit
// statuses, and the step that refuses an open for writing. Linked with services.cpp in place of a program, it prints
// "N passed, N failed".
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// What a child that writes the pieces to standard output, then ends with
// the code and outcome, leaves in a pipe, and its exit status.
struct Ended {
  std::string text;
  int status;
};

// With `full`, standard output is /dev/full, and `text` is what the child
// said on standard error.
Ended RunChild(std::vector<std::string> pieces, uint8_t code, RunOutcome outcome,
               bool full = false) {
  int ends[2];
  if (pipe(ends) != 0) return {"", -1};
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    if (full) {
      dup2(ends[1], STDERR_FILENO);
      int device = open("/dev/full", O_WRONLY);
      dup2(device, STDOUT_FILENO);
    } else {
      dup2(ends[1], STDOUT_FILENO);
    }
    close(ends[0]);
    for (const std::string& piece : pieces)
      WriteFile(StandardOutputHandle, piece.data(), static_cast<uint16_t>(piece.size()));
    Terminate(code, outcome);
  }
  close(ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Each CR LF becomes LF, also when a write ends between the two; a CR alone
// stays, also at the very end.
void CheckLineEnds() {
  const struct {
    std::vector<std::string> pieces;
    std::string text;
  } cases[] = {
      {{"a\r\nb\r\n"}, "a\nb\n"},
      {{"a\r", "\nb"}, "a\nb"},
      {{"a\r", "b\r", "", "\n"}, "a\rb\n"},
      {{"\r\r\n\n"}, "\r\n\n"},
      {{"end\r"}, "end\r"},
      {{std::string(300, 'x') + "\r\n"}, std::string(300, 'x') + "\n"},
  };
  for (const auto& c : cases)
    Check(RunChild(c.pieces, 0, RunOutcome::Done).text == c.text, "the line ends", 0);
}

// As a script reads the exit status: 0 done, 1 not done, 2 a faulty command
// line; a code the program gives (255 after a break) stands.
void CheckExitStatuses() {
  Check(RunChild({}, 0, RunOutcome::Done).status == 0, "done is 0", 0);
  Check(RunChild({}, 0, RunOutcome::NotDone).status == 1, "not done is 1", 0);
  Check(RunChild({}, 0, RunOutcome::FaultyCommandLine).status == 2, "a faulty line is 2", 0);
  Check(RunChild({}, BreakExitCode, RunOutcome::Done).status == 255, "a break is 255", 0);
  Check(RunChild({}, BreakExitCode, RunOutcome::NotDone).status == 255, "a break is 255", 1);
  // A report is shown only when standard output took all of it, and then
  // the reason is told on standard error; a customized target is done even
  // when its line was lost.
  Check(RunChild({"report"}, 0, RunOutcome::Shown).status == 0, "a report shown is 0", 0);
  Ended lost = RunChild({"report\r\n"}, 0, RunOutcome::Shown, true);
  Check(lost.status == 1, "a report lost is 1", 0);
  Check(lost.text == "posix_platform_test: the report could not be written whole: "
                     "No space left on device\n",
        "a report lost is told", 0);
  Ended done = RunChild({"line\r\n"}, 0, RunOutcome::Done, true);
  Check(done.status == 0 && done.text.empty(), "a line lost is no failure of the run", 0);
  Ended broken = RunChild({"report"}, BreakExitCode, RunOutcome::Shown, true);
  Check(broken.status == 255 && broken.text.empty(), "a break says nothing more", 0);
}

// What an open for reading states of a file: its length as fstat gives it,
// which for a file of procfs is 0 whatever it holds.
void CheckStatedLengths() {
  char name[] = "/tmp/kavlengthXXXXXX";
  int fd = mkstemp(name);
  Check(fd >= 0 && write(fd, "12345", 5) == 5, "a file to open", 0);
  close(fd);
  OpenedFile file{};
  Check(OpenFileToRead(name, file) && file.lengthStated && file.length == 5, "a file's length", 0);
  CloseFile(file.handle);
  FileStamp stamp{};
  Check(OpenFileToRead(name, file) && GetFileStamp(file.handle, stamp), "a stamp read", 0);
  CloseFile(file.handle);
  unlink(name);
  Check(OpenFileToRead("/proc/self/status", file) && file.lengthStated && file.length == 0,
        "procfs states 0", 0);
  CloseFile(file.handle);
}

// A file to open: five bytes, the stamp of the tests, the mode given.
void MakeFile(const std::string& path, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Check(fd >= 0 && write(fd, "12345", 5) == 5, "a file to open", 0);
  close(fd);
  const struct timespec stamp[2] = {{612345678, 123456789}, {612345678, 123456789}};
  Check(utimensat(AT_FDCWD, path.c_str(), stamp, 0) == 0 && chmod(path.c_str(), mode) == 0,
        "its stamp and mode", 0);
}

// The open for writing, given what the open for reading found, answers
// with the step that refused. A file that holds the bytes that were loaded
// but is not the file loaded (touched since, or an identical copy with the
// old stamp renamed over it) is not the loaded file; a file with no write
// permission bit is not opened, and not opened for writing at all, whoever
// runs it: inotify sees no close of a file opened for writing.
void CheckWriteOpens() {
  char folder[] = "/tmp/kavwriteXXXXXX";
  Check(mkdtemp(folder) != nullptr, "a folder for the files", 0);
  const std::string path = std::string(folder) + "/t.exe";
  const std::string copy = path + ".copy";
  const struct {
    const char* name;
    mode_t mode;
    void (*change)(const std::string& path, const std::string& copy);
    WriteOpenOutcome outcome;
    bool openedForWriting;
  } cases[] = {
      {"as it was loaded", 0644, [](const std::string&, const std::string&) {},
       WriteOpenOutcome::Opened, true},
      {"touched", 0644,
       [](const std::string& path, const std::string&) {
         Check(utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0, "touched", 0);
       },
       WriteOpenOutcome::NotTheLoadedFile, true},
      {"an identical copy renamed over it", 0644,
       [](const std::string& path, const std::string& copy) {
         MakeFile(copy, 0644);
         Check(rename(copy.c_str(), path.c_str()) == 0, "the copy renamed", 0);
       },
       WriteOpenOutcome::NotTheLoadedFile, true},
      {"read-only", 0444, [](const std::string&, const std::string&) {},
       WriteOpenOutcome::NotOpened, false},
  };
  for (const auto& c : cases) {
    MakeFile(path, c.mode);
    OpenedFile loaded{};
    Check(OpenFileToRead(path.c_str(), loaded) && CloseFile(loaded.handle), c.name, 0);
    c.change(path, copy);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    Check(watch >= 0 && inotify_add_watch(watch, path.c_str(), IN_CLOSE_WRITE) >= 0,
          "a watch on the file", 0);
    FileHandle handle = 0;
    WriteOpenOutcome found = OpenFileToWrite(path.c_str(), loaded.identity, handle);
    if (found == WriteOpenOutcome::Opened) CloseFile(handle);
    Check(found == c.outcome, c.name, 0);
    alignas(struct inotify_event) char event[sizeof(struct inotify_event) + NAME_MAX + 1];
    bool openedForWriting = read(watch, event, sizeof event) > 0;
    Check(openedForWriting == c.openedForWriting, c.name, 0);
    close(watch);
    unlink(path.c_str());
  }
  rmdir(folder);
}

}  // namespace

extern const char ProgramVersionLine[] = "posix_platform_test 1.32";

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
  OpenedFile file{};
  Check(!OpenFileToRead("/nonexistent/KAV.EXE", file), "no such file", 0);
  Check(!OpenFileToRead("/dev/null", file), "a device does not open", 0);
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
  CheckLineEnds();
  CheckExitStatuses();
  CheckStatedLengths();
  CheckWriteOpens();
  printf("%u passed, %u failed\n", Passed, Failed);
  fflush(stdout);
  Terminate(Failed == 0 ? 0 : 1, RunOutcome::Done);
}
