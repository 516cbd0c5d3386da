// A file inside a disk image: found by its path in one of the image's FAT
// volumes, its cluster chain followed to its length, its bytes read, and
// the place in the image of any of them. No byte of the image is written
// here: the caller writes, at the place this layer tells.
#pragma once

#include <stdint.h>

#include "base/counted_string.hpp"
#include "disk_image/volumes.hpp"

// What an image holds, as far as finding a file needs: its container and
// its FAT volumes. Reading it forgets whatever was read of an image before.
struct ImageLayout {
  Disk disk;
  VolumeList volumes;
};
bool ReadImageLayout(const ImageSource& image, ImageLayout& layout, ImageProblem& problem);

// A file's first bytes take at most this many clusters of the smallest size.
constexpr uint8_t MostFileClusters = 64;

struct ImageFile {
  uint8_t volume;  // from 1
  FatVolume fat;
  uint64_t entryPlace;  // of its folder entry, on the disk
  unsigned char entry[32];
  uint32_t length;  // as its entry says
  // The clusters that hold it, in order: filled when its length is the one
  // the lookup was asked for.
  uint8_t clusterCount;
  uint32_t clusters[MostFileClusters];
};

enum class ImageLookup : uint8_t {
  Found,
  NotFound,
  OnSeveralVolumes,  // more than one volume holds the path: the problem names them
  NoSuchVolume,      // the volume asked for is not among the image's
  Damaged,           // a folder or the file's chain is not what FAT allows: the problem says how
};

// Finds the file at `path` (separators "\" or "/", a leading one or not,
// letters of either case, 8.3 names or long ones) on volume `volume`, or,
// when that is 0, on the one volume that holds it. When its entry says
// `length` bytes, its chain is followed that far. A file not found on the
// volumes that could be read comes with the problem of one that could not.
ImageLookup FindImageFile(const ImageSource& image, const ImageLayout& layout,
                          const unsigned char* path, uint8_t pathLength, uint8_t volume,
                          uint32_t length, ImageFile& file, ImageProblem& problem);

// Reads the file's bytes from `offset`, through its chain.
bool ReadImageFile(const ImageSource& image, const ImageLayout& layout, const ImageFile& file,
                   uint32_t offset, void* to, uint32_t count);

// Where the file's bytes from `offset` lie in the image, when all `count`
// of them lie in one run of it that the image holds (not a block a dynamic
// VHD leaves unallocated); false otherwise, or for an image marked
// write-protected.
bool ImagePlaceOf(const ImageSource& image, const ImageLayout& layout, const ImageFile& file,
                  uint32_t offset, uint32_t count, uint64_t& place);

// Whether two lookups found the same file, as the image holds it: the same
// entry, the same bytes in it, and the same chain.
bool SameImageFile(const ImageFile& a, const ImageFile& b);

// Every file of one length on every volume, one after another, with its
// path from the root ("\DOS\KAV.EXE", long names where they are).
constexpr uint8_t MostFolderDepth = 32;
using ImagePath = CountedString<255>;

// A path from the root as the walk builds it: as it is shown, long names
// where they are, and in 8.3 names alone ("\TREETO~1\KAV.EXE"), which a
// command line can carry whatever the long names hold.
struct WalkedPath {
  ImagePath shown;
  ImagePath shortNames;
};

// How far each form of a walked path reached, to go back to.
struct WalkedPathMark {
  uint8_t shown;
  uint8_t shortNames;
};

struct ImageWalk {
  uint8_t volume;  // the index being walked
  bool started;
  FatVolume fat;
  uint8_t depth;
  FolderReader folders[MostFolderDepth];
  WalkedPathMark pathMarks[MostFolderDepth];
  WalkedPath path;
  ImagePath foundShortNames;  // the 8.3 path of the file the last step found
  uint32_t foldersLeft;       // a bound on the walk, against folders that hold themselves
};

ImageWalk StartImageWalk();
// The next step of the walk: a file of the length, with its path; or
// something passed over, with what and why: a volume that cannot be read, a
// file of the length whose chain is damaged, what a damaged folder holds
// beyond the damage; or the end.
enum class WalkStep : uint8_t { File, PassedOver, Done };
WalkStep NextImageFile(const ImageSource& image, const ImageLayout& layout, ImageWalk& walk,
                       uint32_t length, ImageFile& file, ImagePath& path, ImageProblem& passedOver);
