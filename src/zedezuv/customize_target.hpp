// The customizer's run: load the target, check it, change it in memory,
// write it back with its old date and time, and say so in one line.
#pragma once

#include "cmdline/options.hpp"
#include "platform/platform.hpp"

// Customizes the target that `options` names, in the disk image given if
// there is one (not null), as they ask; Done when it is.
RunOutcome CustomizeTarget(const OptionsRecord& options, const ImageRequest* image);
