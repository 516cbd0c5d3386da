// The in-memory step of a customization: the options that ask for a change,
// applied to the loaded image.
#pragma once

#include "cmdline/options.hpp"
#include "customize/target_image.hpp"

void ApplyOptions(const OptionsRecord& options, TargetImage& image);
