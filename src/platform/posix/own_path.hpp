// The program's own path on a POSIX host: the name it was started by,
// looked up in PATH when it has no "/", and made absolute without resolving
// links, so that a link named like the customizer finds its own target
// (see docs/HACKING.md, "The POSIX platform layer").
#pragma once

#include <limits.h>
#include <stddef.h>

// The path, with its length; 0 when it cannot be found or names no regular
// file: whoever starts a program may give it any name. `search` is PATH,
// which may be null.
size_t StartedPath(const char* startedAs, const char* search, char (&path)[PATH_MAX]);

// The first file of that name in a folder of `search` that may be run, as
// execvp finds it; an empty folder is the current one. A folder whose name
// joined to `name` does not fit in `found` is passed over.
bool FoundInSearchPath(const char* name, const char* search, char (&found)[PATH_MAX]);

// `given` made absolute from the folder `from` (a relative name only), with
// "." and ".." taken by the letter, as a shell's logical current folder
// takes them: no link is looked at. Its length, or 0 when it does not fit.
size_t AbsolutePath(const char* given, const char* from, char (&path)[PATH_MAX]);
