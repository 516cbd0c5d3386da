// The FAT volumes of a disk, by the partition tables that place them: a
// volume with no table (a floppy, a "superfloppy"), the IBM PC MBR with the
// extended partition's chain of logical drives, or the PC-98 table. They are
// numbered from 1 in the tables' order: the MBR's entries one by one, the
// logical drives of an extended partition in their chain at its place; the
// PC-98 table's entries one by one.
#pragma once

#include <stdint.h>

#include "disk_image/fat_volume.hpp"

enum class PartitionTable : uint8_t { None, Mbr, Pc98 };

constexpr uint8_t MostVolumes = 32;

struct VolumeList {
  PartitionTable table;
  uint8_t count;
  VolumePlace volumes[MostVolumes];
};

// Finds the FAT volumes; false, with the reason, when the disk has none, or
// a table that points outside the disk or loops.
bool FindVolumes(const ImageSource& image, const Disk& disk, VolumeList& list,
                 ImageProblem& problem);
