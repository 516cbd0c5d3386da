// The target as a file: the load, with what it learns of the file, and the
// write-back onto that very file. Both of their buffers are this layer's.
#pragma once

#include "cmdline/options.hpp"
#include "customize/target_image.hpp"
#include "disk_image/disk_image.hpp"
#include "platform/platform.hpp"

// What follows the path in a line about the target, and what stands between
// an image's name and the path in it.
constexpr auto PathEnd = Counted(": ");
constexpr auto ImageSeparator = Counted(":");

// A target path in the form the system takes it: zero-terminated.
struct SystemPath {
  char text[TargetPathCapacity + 1];
};

enum class LoadOutcome : uint8_t { Loaded, NotFound, AbnormalFileSize, UnknownVersion };

// A target that loaded: where it is, what the load learnt of the file, and
// its bytes, which are this layer's load buffer (ImageOf). The write-back
// takes it whole.
struct LoadedTarget {
  SystemPath path;
  OpenedFile opened;  // what the file was as it was opened
  bool stampKnown;
  FileStamp stamp;
};

// Loads the file in one read request, keeps its stamp, closes it, and
// checks its size, then its version. With an image (not null) the file is
// the one at the path inside the disk image the host was given, found in
// one of its FAT volumes (`image->volume`, or the one that holds it), and
// read whole through its chain; the image's name and the path in it name
// the target in the host's notes.
LoadOutcome LoadTarget(const CountedString<TargetPathCapacity>& path, LoadedTarget& target,
                       const ImageRequest* image);

// The bytes of the target that loaded last.
TargetImage& TargetImageOf(const LoadedTarget& target);

// What went wrong with a target that did not load, in the run's own words.
const CountedString<18>& LoadFailureText(LoadOutcome outcome);

// What became of the write-back: written, or the step that refused.
enum class WriteBackOutcome : uint8_t {
  Written,           // the block is written and on the disk
  NotOpened,         // the file did not open for writing: nothing written
  Locked,            // another program holds the file: nothing written
  NotTheLoadedFile,  // the file is another one, or changed since: nothing written
  BytesChanged,      // the file holds other bytes than were loaded: nothing written
  NotWritten,        // the seek or the write failed: nothing written
  ShortWrite,        // the block was written in part
  NotDurable,        // the block was written, but the close did not say it is on the disk
};

// Applies the options to the file that was loaded, in place: only when it
// is the very file, and every byte of it still what the load read; then
// only its configuration block is written, and its stamp kept. Inside an
// image (not null) the image is walked again under its lock, and the entry,
// the chain and every byte must be what was loaded; nothing but the block is
// written, so no FAT, folder or header changes, and the file keeps its DOS
// stamp. A break in this span is held off until the file is closed; the
// host is then told what became of the file, before the break ends the
// program.
WriteBackOutcome CustomizeTargetFile(const LoadedTarget& target, const OptionsRecord& options,
                                     const ImageRequest* image);

// The targets inside the disk image the host was given, one after another:
// each file on any of its volumes that has the target's length and version,
// with its volume and its path in the image; its bytes are TargetImageOf's.
// The image stays open from the first to the last.
struct ImageTargets {
  OpenedFile image;
  ImageWalk walk;
};

// Opens and reads the image; false, with a note to the host, when it is
// none that this program reads.
bool OpenImageTargets(const ImageRequest& image, ImageTargets& targets);
bool NextImageTarget(ImageTargets& targets, uint8_t& volume, WalkedPath& path);
TargetImage& TargetImageOf(const ImageTargets& targets);
void CloseImageTargets(ImageTargets& targets);
