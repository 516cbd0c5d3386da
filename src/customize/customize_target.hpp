// The run: load the target, check it, change it in memory, write it back
// with its old date and time, and say so in one line.
#pragma once

#include "cmdline/options.hpp"
#include "customize/target_image.hpp"
#include "driver/platform.hpp"

void CustomizeTarget();

// The in-memory step: the options that ask for a change, applied to the image.
void ApplyOptions(const OptionsRecord& options, TargetImage& image);

// The target as loaded, in the one load buffer of the program.
extern TargetLoadBuffer TargetLoad;

enum class LoadOutcome : uint8_t { Loaded, NotFound, AbnormalFileSize, UnknownVersion };

struct LoadedStamp {
  bool known;
  FileStamp stamp;
};

// Loads the file named by Options.targetPath in one read request, keeps its
// stamp, closes it, and checks its size, then its version.
LoadOutcome LoadTarget(LoadedStamp& stamp);

// What went wrong with a target that did not load, in the run's own words.
const CountedString<18>& LoadFailureText(LoadOutcome outcome);

// Ends the line of a target that did not load with what went wrong.
void WriteLoadFailure(LoadOutcome outcome);
