// The run: load the target, check it, change it in memory, write it back
// with its old date and time, and say so in one line.
#pragma once

#include "cmdline/options.hpp"
#include "customize/target_image.hpp"
#include "platform/platform.hpp"

// Customizes the target that Options names, as Options asks.
void CustomizeTarget();

// The in-memory step: the options that ask for a change, applied to the image.
void ApplyOptions(const OptionsRecord& options, TargetImage& image);

// A target path in the form the system takes it: zero-terminated.
struct SystemPath {
  char text[TargetPathCapacity + 1];
};
SystemPath SystemPathOf(const CountedString<TargetPathCapacity>& path);

enum class LoadOutcome : uint8_t { Loaded, NotFound, AbnormalFileSize, UnknownVersion };

// What the load learnt of the file besides its bytes.
struct LoadedFile {
  FileIdentity identity;  // what the file was as it was opened
  bool stampKnown;
  FileStamp stamp;
};

// Loads the file in one read request into `buffer`, keeps its stamp, closes
// it, and checks its size, then its version.
LoadOutcome LoadTarget(const SystemPath& path, TargetLoadBuffer& buffer, LoadedFile& loaded);

// What went wrong with a target that did not load, in the run's own words.
const CountedString<18>& LoadFailureText(LoadOutcome outcome);
