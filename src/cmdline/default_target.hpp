// The target that lies beside the customizer, for a command line that names
// none: the customizer's own path less the four characters before its first
// ".", so that C:\TOOLS\ZEDEZUV.EXE gives C:\TOOLS\KAV.EXE.
#pragma once

#include "base/counted_string.hpp"
#include "cmdline/options.hpp"

// The program's own path, empty below system version 3.
CountedString<255> OwnProgramPath();

// Fills `path` with the default target; KAV.EXE where the system cannot
// tell the program its path. False for an own path too long for a target
// path: a cut one could name another file.
bool DeriveTargetPath(CountedString<TargetPathCapacity>& path);
