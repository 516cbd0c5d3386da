// A FAT12, FAT16 or FAT32 volume on a disk, as its boot sector's BPB
// describes it: the FATs, the root folder and the clusters; its folders
// read entry by entry, long names included, and a file's cluster chain.
#pragma once

#include <stdint.h>

#include "disk_image/container.hpp"

// Where a volume lies on its disk.
struct VolumePlace {
  uint64_t start;
  uint64_t length;
};

struct FatVolume {
  VolumePlace place;
  uint8_t bits;  // 12, 16 or 32
  uint32_t sectorSize;
  uint32_t clusterSize;
  uint64_t fatStart;  // on the disk
  uint32_t fatLength;
  uint64_t rootStart;  // FAT12 and FAT16: the fixed root folder, on the disk
  uint32_t rootLength;
  uint32_t rootCluster;  // FAT32
  uint64_t dataStart;    // cluster 2, on the disk
  uint32_t clusterCount;
};

// What was read is kept, so that each sector is read once; a new look at
// the image (another handle, or the same after a while) forgets it first.
void ForgetReadBytes();

// The BPB's own sizes are those a FAT volume may have: a first look, for
// telling a volume from a partition table.
bool LooksLikeFatBootSector(const unsigned char* sector);

// Reads the boot sector at the place and checks that what it describes
// lies within the place; false, with the reason, when it does not.
bool ReadFatVolume(const ImageSource& image, const Disk& disk, VolumePlace place, FatVolume& volume,
                   ImageProblem& problem);

// A folder: the fixed root (cluster 0) or a chain of clusters.
constexpr uint32_t RootFolder = 0;

// The FAT entry of a cluster; false when it cannot be read.
bool NextCluster(const ImageSource& image, const Disk& disk, const FatVolume& volume,
                 uint32_t cluster, uint32_t& next);
bool IsEndOfChain(const FatVolume& volume, uint32_t entry);
bool IsDataCluster(const FatVolume& volume, uint32_t cluster);

// The disk offset of a cluster's first byte.
uint64_t ClusterStart(const FatVolume& volume, uint32_t cluster);

// A folder entry as found, with its long name where it has one.
struct FolderEntry {
  uint64_t place;           // of its short entry, on the disk
  unsigned char bytes[32];  // the short entry
  uint16_t longName[255];   // UTF-16, as the long-name entries hold it
  uint8_t longLength;       // 0: it has none
};

// Reads a folder entry after entry, the unused and deleted ones and the
// volume label passed over.
struct FolderReader {
  const ImageSource* image;
  const Disk* disk;
  const FatVolume* volume;
  uint32_t first;    // its first cluster (the FAT32 root's own); RootFolder for the fixed root
  uint32_t cluster;  // the one being read; RootFolder for the fixed root
  uint64_t at;       // the next entry, on the disk
  uint64_t end;      // of the cluster, or of the fixed root
  uint32_t clustersRead;
  bool done;
  bool damaged;
};

FolderReader StartFolder(const ImageSource& image, const Disk& disk, const FatVolume& volume,
                         uint32_t folder);

enum class FolderStep : uint8_t { Entry, End, Damaged };
// Forgets a long name under way: for a reader taken up again after another.
void ForgetLongName();
FolderStep NextFolderEntry(FolderReader& reader, FolderEntry& entry);

// What a short entry says.
constexpr uint8_t DirectoryAttribute = 0x10;
uint32_t FirstCluster(const FatVolume& volume, const unsigned char* entry);
constexpr uint32_t EntryLength(const unsigned char* entry) {
  return static_cast<uint32_t>(entry[28]) | static_cast<uint32_t>(entry[29]) << 8 |
         static_cast<uint32_t>(entry[30]) << 16 | static_cast<uint32_t>(entry[31]) << 24;
}
