#include "platform/posix/own_path.hpp"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsRegularFile(const char* path) {
  struct stat status;
  int result;
  while ((result = stat(path, &status)) != 0 && errno == EINTR) {
  }
  return result == 0 && S_ISREG(status.st_mode);
}

bool MayRun(const char* path) {
  int result;
  while ((result = access(path, X_OK)) != 0 && errno == EINTR) {
  }
  return result == 0;
}

}  // namespace

bool FoundInSearchPath(const char* name, const char* search, char (&found)[PATH_MAX]) {
  if (search == nullptr) return false;
  size_t nameLength = strlen(name);
  for (const char* folder = search;;) {
    const char* end = strchr(folder, ':');
    if (end == nullptr) end = folder + strlen(folder);
    size_t length = static_cast<size_t>(end - folder);
    if (length == 0) folder = ".", length = 1;
    if (length + 1 + nameLength < sizeof found) {
      memcpy(found, folder, length);
      found[length] = '/';
      memcpy(found + length + 1, name, nameLength + 1);
      if (IsRegularFile(found) && MayRun(found)) return true;
    }
    if (*end == 0) return false;
    folder = end + 1;
  }
}

size_t AbsolutePath(const char* given, const char* from, char (&path)[PATH_MAX]) {
  char joined[2 * PATH_MAX];
  size_t length = 0;
  if (given[0] != '/') {
    length = strlen(from);
    if (length >= PATH_MAX) return 0;
    memcpy(joined, from, length);
    joined[length++] = '/';
  }
  if (length + strlen(given) >= sizeof joined) return 0;
  strcpy(joined + length, given);
  size_t out = 0;
  for (const char* part = joined; *part != 0;) {
    while (*part == '/')
      ++part;
    const char* end = part;
    while (*end != 0 && *end != '/')
      ++end;
    size_t size = static_cast<size_t>(end - part);
    bool dot = size == 1 && part[0] == '.';
    bool dotDot = size == 2 && part[0] == '.' && part[1] == '.';
    if (dotDot) {
      while (out > 0 && path[out - 1] != '/')
        --out;
      if (out > 0) --out;
    } else if (size > 0 && !dot) {
      if (out + 1 + size >= sizeof path) return 0;
      path[out++] = '/';
      memcpy(path + out, part, size);
      out += size;
    }
    part = end;
  }
  if (out == 0) path[out++] = '/';
  path[out] = 0;
  return out;
}

size_t StartedPath(const char* startedAs, const char* search, char (&path)[PATH_MAX]) {
  if (startedAs == nullptr || *startedAs == 0) return 0;
  char found[PATH_MAX];
  if (strchr(startedAs, '/') == nullptr) {
    if (!FoundInSearchPath(startedAs, search, found)) return 0;
  } else if (strlen(startedAs) < sizeof found) {
    strcpy(found, startedAs);
  } else {
    return 0;
  }
  if (!IsRegularFile(found)) return 0;
  char folder[PATH_MAX];
  if (found[0] != '/' && getcwd(folder, sizeof folder) == nullptr) return 0;
  return AbsolutePath(found, found[0] == '/' ? "" : folder, path);
}
