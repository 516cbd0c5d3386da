// The customizer's run: load the target, check it, change it in memory,
// write it back with its old date and time, and say so in one line.
#pragma once

#include "cmdline/options.hpp"

// Customizes the target that `options` names, as they ask.
void CustomizeTarget(const OptionsRecord& options);
