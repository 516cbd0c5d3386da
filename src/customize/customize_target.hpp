// The run: load the target, check it, change it in memory, write it back
// with its old date and time, and say so in one line.
#pragma once

#include "cmdline/options.hpp"
#include "customize/target_image.hpp"

void CustomizeTarget();

// The in-memory step: the options that ask for a change, applied to the image.
void ApplyOptions(const OptionsRecord& options, TargetImage& image);
