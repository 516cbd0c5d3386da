// Disk images laid out by hand from the formats' documented layouts
// (tests/e2e/images/FORMATS.md): a FAT12 or FAT16 volume with its folders,
// files and raw entries, and an IBM PC disk whose MBR places primary drives
// and an extended partition with logical drives along its EBR chain. Each
// piece says where it put its bytes, so that a test knows where a file lies
// without asking the layer it tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "fault_oracle.hpp"

// A boot sector's numbers (offsets 0Bh..24h).
struct FatGeometry {
  uint16_t sectorSize = 512;
  uint8_t sectorsPerCluster = 1;
  uint16_t reservedSectors = 1;
  uint8_t fats = 2;
  uint16_t rootEntries = 64;
  uint32_t totalSectors = 128;
  uint8_t media = 0xF8;
};

// An 8.3 name as an entry holds it: "KAV.EXE" is "KAV     EXE".
std::string ShortEntryName(const std::string& name);

class HandLaidFat {
 public:
  explicit HandLaidFat(const FatGeometry& geometry);

  // By the count of clusters, as the FAT's designers define the type.
  unsigned bits() const { return bits_; }
  uint32_t clusterCount() const { return clusters_; }
  uint32_t clusterSize() const { return clusterSize_; }
  uint32_t fatSectors() const { return fatSectors_; }
  uint64_t fatStart(unsigned copy = 0) const;
  uint64_t rootStart() const;
  uint64_t dataStart() const;
  // Where cluster n (from 2) begins in the volume.
  uint64_t clusterStart(uint32_t cluster) const;
  uint32_t endOfChain() const { return bits_ == 12 ? 0xFFF : 0xFFFF; }

  // A FAT entry, in every copy.
  void setFat(uint32_t cluster, uint32_t value);
  uint32_t fat(uint32_t cluster) const;
  // The lowest cluster not yet given to anything.
  uint32_t takeCluster();

  // A folder of one cluster, with its "." and ".." entries, in `parent` (0:
  // the root); its cluster.
  uint32_t addFolder(uint32_t parent, const std::string& name);
  // A file's entry and its clusters, chained in the FAT and filled with its
  // bytes: the ones given, or the next free ones; its clusters in order.
  std::vector<uint32_t> addFile(uint32_t folder, const std::string& name, const Bytes& content,
                                std::vector<uint32_t> clusters = {});
  // The same with the entry's 11 name bytes as given.
  std::vector<uint32_t> addFileNamed(uint32_t folder, const std::string& entryName,
                                     const Bytes& content, std::vector<uint32_t> clusters = {});
  // A long name's entries (the last piece first), for a short entry to follow.
  void addLongName(uint32_t folder, const std::u16string& name, const std::string& entryName);
  // A raw 32-byte entry in the folder's next slot; where it lies in the volume.
  uint64_t addEntry(uint32_t folder, const unsigned char* entry);
  // An entry: 11 name bytes, attributes, first cluster, size.
  static std::vector<unsigned char> entryBytes(const std::string& entryName, uint8_t attributes,
                                          uint32_t cluster, uint32_t size);

  Bytes bytes;

 private:
  FatGeometry geometry_;
  unsigned bits_;
  uint32_t fatSectors_;
  uint32_t clusterSize_;
  uint32_t clusters_;
  uint32_t nextFree_ = 2;
  std::vector<std::pair<uint32_t, unsigned>> slots_;  // folder, entries used
  unsigned& slotsOf(uint32_t folder);
};

// A disk of one or more volumes, and where its sectors of tables lie.
struct LaidDisk {
  Bytes bytes;
  std::vector<uint64_t> tables;        // the MBR, then each EBR along the chain
  std::vector<uint64_t> volumeStarts;  // each volume, in the tables' order
  std::vector<uint64_t> volumeLengths;
};

// A volume with no table: the disk is the volume.
LaidDisk DiskOfOneVolume(const Bytes& volume);

// An MBR disk: the primaries in entries 1.., then (when there are logical
// drives) an extended partition in the next entry, an EBR before each
// logical drive. Every piece starts on a 4,096-byte boundary; `types` gives
// each volume's partition type, primaries first.
LaidDisk MbrDisk(const std::vector<Bytes>& primaries, const std::vector<Bytes>& logicals,
                 const std::vector<uint8_t>& types);

// What the runs inside an image work on: a FAT12 volume holding the target
// at a path of 8.3 names, each folder one cluster, its root beside it a file
// whose name holds a blank (so that no path of a command line names it);
// alone, or on an MBR disk as a logical drive after a primary one that holds
// only such a file (or the other way round).
struct TargetDiskLayout {
  bool mbr = false;
  bool onPrimary = false;     // on an MBR disk: the target on the primary drive
  uint8_t clusterSectors = 1;  // 512-byte sectors a cluster
  bool fragmented = false;     // the target's clusters every other one
};

struct TargetDisk {
  Bytes bytes;
  ImageFacts facts;
};

// `folders` then `name`: "TOOLS", "KAV.EXE".
TargetDisk LayTargetDisk(const TargetDiskLayout& layout, const std::vector<std::string>& folders,
                         const std::string& name, const Bytes& target);
