#include "fat_image.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void Put16(Bytes& bytes, uint64_t at, uint32_t value) {
  bytes[at] = static_cast<unsigned char>(value);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(Bytes& bytes, uint64_t at, uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

[[noreturn]] void Refuse(const char* why) {
  std::fprintf(stderr, "hand-laid image: %s\n", why);
  std::abort();
}

}  // namespace

std::string ShortEntryName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.size() > 8 || extension.size() > 3) Refuse("no 8.3 name");
  base.resize(8, ' ');
  extension.resize(3, ' ');
  return base + extension;
}

HandLaidFat::HandLaidFat(const FatGeometry& g) : geometry_(g) {
  // The FAT's size: enough entries for every cluster the rest can hold,
  // found by trying, as the count of clusters depends on it.
  uint32_t rootSectors = (g.rootEntries * 32u + g.sectorSize - 1) / g.sectorSize;
  for (fatSectors_ = 1;; ++fatSectors_) {
    uint32_t system = g.reservedSectors + g.fats * fatSectors_ + rootSectors;
    if (system >= g.totalSectors) Refuse("no room for clusters");
    clusters_ = (g.totalSectors - system) / g.sectorsPerCluster;
    bits_ = clusters_ < 4085 ? 12 : clusters_ < 65525 ? 16 : 32;
    if (bits_ == 32) Refuse("FAT32 is not laid by hand here");
    if (uint64_t{fatSectors_} * g.sectorSize * 8 / bits_ >= clusters_ + 2ull) break;
  }
  clusterSize_ = uint32_t{g.sectorSize} * g.sectorsPerCluster;
  bytes.assign(uint64_t{g.totalSectors} * g.sectorSize, 0);
  // The boot sector: a jump, a name, the BPB, the signature at 1FEh.
  bytes[0] = 0xEB;
  bytes[1] = 0x3C;
  bytes[2] = 0x90;
  std::memcpy(bytes.data() + 3, "HANDLAID", 8);
  Put16(bytes, 0x0B, g.sectorSize);
  bytes[0x0D] = g.sectorsPerCluster;
  Put16(bytes, 0x0E, g.reservedSectors);
  bytes[0x10] = g.fats;
  Put16(bytes, 0x11, g.rootEntries);
  if (g.totalSectors < 65536) {
    Put16(bytes, 0x13, g.totalSectors);
  } else {
    Put32(bytes, 0x20, g.totalSectors);
  }
  bytes[0x15] = g.media;
  Put16(bytes, 0x16, fatSectors_);
  Put16(bytes, 0x18, 32);
  Put16(bytes, 0x1A, 2);
  bytes[0x1FE] = 0x55;
  bytes[0x1FF] = 0xAA;
  // Entries 0 and 1: the media byte and an end of chain.
  setFat(0, (bits_ == 12 ? 0xF00u : 0xFF00u) | g.media);
  setFat(1, endOfChain());
}

uint64_t HandLaidFat::fatStart(unsigned copy) const {
  return (uint64_t{geometry_.reservedSectors} + uint64_t{copy} * fatSectors_) * geometry_.sectorSize;
}

uint64_t HandLaidFat::rootStart() const {
  return fatStart(geometry_.fats);
}

uint64_t HandLaidFat::dataStart() const {
  uint32_t rootSectors =
      (geometry_.rootEntries * 32u + geometry_.sectorSize - 1) / geometry_.sectorSize;
  return rootStart() + uint64_t{rootSectors} * geometry_.sectorSize;
}

uint64_t HandLaidFat::clusterStart(uint32_t cluster) const {
  return dataStart() + uint64_t{cluster - 2} * clusterSize_;
}

void HandLaidFat::setFat(uint32_t cluster, uint32_t value) {
  if (uint64_t{cluster} * bits_ / 8 + 2 > uint64_t{fatSectors_} * geometry_.sectorSize)
    Refuse("a cluster past the FAT");
  for (unsigned copy = 0; copy < geometry_.fats; ++copy) {
    uint64_t start = fatStart(copy);
    if (bits_ == 16) {
      Put16(bytes, start + 2ull * cluster, value);
      continue;
    }
    uint64_t at = start + cluster + cluster / 2;
    uint32_t pair = bytes[at] | bytes[at + 1] << 8;
    pair = cluster % 2 != 0 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
    Put16(bytes, at, pair);
  }
}

uint32_t HandLaidFat::fat(uint32_t cluster) const {
  uint64_t start = fatStart(0);
  if (bits_ == 16) return bytes[start + 2ull * cluster] | bytes[start + 2ull * cluster + 1] << 8;
  uint64_t at = start + cluster + cluster / 2;
  uint32_t pair = bytes[at] | bytes[at + 1] << 8;
  return cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
}

uint32_t HandLaidFat::takeCluster() {
  while (nextFree_ - 2 < clusters_ && fat(nextFree_) != 0)
    ++nextFree_;
  if (nextFree_ - 2 >= clusters_) Refuse("the volume is full");
  setFat(nextFree_, endOfChain());
  return nextFree_++;
}

unsigned& HandLaidFat::slotsOf(uint32_t folder) {
  for (auto& [which, used] : slots_) {
    if (which == folder) return used;
  }
  slots_.emplace_back(folder, 0);
  return slots_.back().second;
}

uint64_t HandLaidFat::addEntry(uint32_t folder, const unsigned char* entry) {
  if (folder != 0 && (folder < 2 || folder - 2 >= clusters_)) Refuse("no folder of the volume's");
  unsigned& used = slotsOf(folder);
  unsigned room = folder == 0 ? geometry_.rootEntries : clusterSize_ / 32;
  if (used >= room) Refuse("the folder is full");
  uint64_t at = (folder == 0 ? rootStart() : clusterStart(folder)) + 32ull * used++;
  std::memcpy(bytes.data() + at, entry, 32);
  return at;
}

std::vector<unsigned char> HandLaidFat::entryBytes(const std::string& entryName, uint8_t attributes,
                                              uint32_t cluster, uint32_t size) {
  std::vector<unsigned char> entry(32, 0);
  std::memcpy(entry.data(), entryName.data(), 11);
  entry[11] = attributes;
  entry[22] = 0x17;  // 13:32:46
  entry[23] = 0x6C;
  entry[24] = 0x6E;  // 1994-03-14
  entry[25] = 0x1C;
  entry[26] = static_cast<unsigned char>(cluster);
  entry[27] = static_cast<unsigned char>(cluster >> 8);
  for (int i = 0; i < 4; ++i)
    entry[28 + i] = static_cast<unsigned char>(size >> (8 * i));
  return entry;
}

uint32_t HandLaidFat::addFolder(uint32_t parent, const std::string& name) {
  uint32_t cluster = takeCluster();
  addEntry(parent, entryBytes(ShortEntryName(name), 0x10, cluster, 0).data());
  addEntry(cluster, entryBytes(".          ", 0x10, cluster, 0).data());
  addEntry(cluster, entryBytes("..         ", 0x10, parent, 0).data());
  return cluster;
}

std::vector<uint32_t> HandLaidFat::addFile(uint32_t folder, const std::string& name,
                                           const Bytes& content, std::vector<uint32_t> clusters) {
  return addFileNamed(folder, ShortEntryName(name), content, std::move(clusters));
}

std::vector<uint32_t> HandLaidFat::addFileNamed(uint32_t folder, const std::string& entryName,
                                                const Bytes& content,
                                                std::vector<uint32_t> clusters) {
  size_t needed = (content.size() + clusterSize_ - 1) / clusterSize_;
  if (clusters.empty()) {
    for (size_t i = 0; i < needed; ++i)
      clusters.push_back(takeCluster());
  } else if (clusters.size() != needed) {
    Refuse("the clusters given do not hold the file");
  }
  for (uint32_t cluster : clusters) {
    if (cluster < 2 || cluster - 2 >= clusters_) Refuse("a cluster given is not the volume's");
  }
  for (size_t i = 0; i < clusters.size(); ++i) {
    setFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : endOfChain());
    size_t from = i * clusterSize_;
    size_t count = std::min<size_t>(clusterSize_, content.size() - from);
    std::memcpy(bytes.data() + clusterStart(clusters[i]), content.data() + from, count);
  }
  uint32_t first = clusters.empty() ? 0 : clusters[0];
  addEntry(folder, entryBytes(entryName, 0x20, first, static_cast<uint32_t>(content.size())).data());
  return clusters;
}

void HandLaidFat::addLongName(uint32_t folder, const std::u16string& name,
                              const std::string& entryName) {
  uint8_t sum = 0;
  for (unsigned i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<unsigned char>(entryName[i]));
  // 13 characters an entry, ended by 0000h and padded with FFFFh.
  std::u16string padded = name;
  if (padded.size() % 13 != 0) padded.push_back(0);
  while (padded.size() % 13 != 0)
    padded.push_back(0xFFFF);
  const uint8_t places[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  unsigned pieces = static_cast<unsigned>(padded.size() / 13);
  for (unsigned piece = pieces; piece >= 1; --piece) {
    unsigned char entry[32] = {};
    entry[0] = static_cast<unsigned char>(piece | (piece == pieces ? 0x40 : 0));
    entry[11] = 0x0F;
    entry[13] = sum;
    for (unsigned i = 0; i < 13; ++i) {
      char16_t c = padded[(piece - 1) * 13 + i];
      entry[places[i]] = static_cast<unsigned char>(c);
      entry[places[i] + 1] = static_cast<unsigned char>(c >> 8);
    }
    addEntry(folder, entry);
  }
}

LaidDisk DiskOfOneVolume(const Bytes& volume) {
  return {volume, {0}, {0}, {volume.size()}};
}

namespace {

constexpr uint64_t Alignment = 4096;

uint64_t Aligned(uint64_t at) {
  return (at + Alignment - 1) / Alignment * Alignment;
}

void PutPartition(Bytes& disk, uint64_t sector, unsigned index, uint8_t type, uint64_t start,
                  uint64_t count) {
  uint64_t at = sector + 0x1BE + 16 * index;
  disk[at + 4] = type;
  Put32(disk, at + 8, static_cast<uint32_t>(start));
  Put32(disk, at + 12, static_cast<uint32_t>(count));
  disk[sector + 510] = 0x55;
  disk[sector + 511] = 0xAA;
}

}  // namespace

LaidDisk MbrDisk(const std::vector<Bytes>& primaries, const std::vector<Bytes>& logicals,
                 const std::vector<uint8_t>& types) {
  LaidDisk disk;
  disk.tables.push_back(0);
  uint64_t at = Alignment;
  std::vector<uint64_t> places;
  for (const Bytes& volume : primaries) {
    places.push_back(at);
    at = Aligned(at + volume.size());
  }
  uint64_t extendedStart = at;
  std::vector<uint64_t> records;
  for (const Bytes& volume : logicals) {
    records.push_back(at);
    places.push_back(at + Alignment);
    at = Aligned(at + Alignment + volume.size());
  }
  disk.bytes.assign(at, 0);
  for (size_t i = 0; i < primaries.size(); ++i) {
    std::copy(primaries[i].begin(), primaries[i].end(), disk.bytes.begin() + places[i]);
    PutPartition(disk.bytes, 0, static_cast<unsigned>(i), types[i], places[i] / 512,
                 primaries[i].size() / 512);
  }
  if (!logicals.empty()) {
    PutPartition(disk.bytes, 0, static_cast<unsigned>(primaries.size()), 0x05, extendedStart / 512,
                 (at - extendedStart) / 512);
  }
  for (size_t i = 0; i < logicals.size(); ++i) {
    uint64_t place = places[primaries.size() + i];
    std::copy(logicals[i].begin(), logicals[i].end(), disk.bytes.begin() + place);
    // The drive from its EBR; the link to the next EBR from the extended partition.
    PutPartition(disk.bytes, records[i], 0, types[primaries.size() + i], Alignment / 512,
                 logicals[i].size() / 512);
    if (i + 1 < logicals.size()) {
      uint64_t next = records[i + 1];
      uint64_t end = i + 2 < logicals.size() ? records[i + 2] : at;
      PutPartition(disk.bytes, records[i], 1, 0x05, (next - extendedStart) / 512,
                   (end - next) / 512);
    }
    disk.tables.push_back(records[i]);
  }
  disk.volumeStarts = places;
  for (const Bytes& volume : primaries)
    disk.volumeLengths.push_back(volume.size());
  for (const Bytes& volume : logicals)
    disk.volumeLengths.push_back(volume.size());
  return disk;
}

namespace {

// A volume of room enough for a target of up to 20 KiB twice over.
HandLaidFat TargetVolume(uint8_t clusterSectors) {
  FatGeometry geometry;
  geometry.sectorsPerCluster = clusterSectors;
  geometry.totalSectors = 8 + 96u * clusterSectors;
  return HandLaidFat(geometry);
}

const Bytes OtherFile = {'A', ' ', 'f', 'i', 'l', 'e', '\r', '\n'};

}  // namespace

TargetDisk LayTargetDisk(const TargetDiskLayout& layout, const std::vector<std::string>& folders,
                         const std::string& name, const Bytes& target) {
  HandLaidFat volume = TargetVolume(layout.clusterSectors);
  volume.addFileNamed(0, "READ ME TXT", OtherFile);
  uint32_t folder = 0;
  for (const std::string& each : folders)
    folder = volume.addFolder(folder, each);
  std::vector<uint32_t> clusters;
  if (layout.fragmented) {
    // Every other cluster from here on: the ones between go to a filler.
    size_t needed = (target.size() + volume.clusterSize() - 1) / volume.clusterSize();
    std::vector<uint32_t> filler;
    for (size_t i = 0; i < needed; ++i) {
      clusters.push_back(volume.takeCluster());
      filler.push_back(volume.takeCluster());
    }
    volume.addFileNamed(folder, "FIL LER TXT", Bytes(filler.size() * volume.clusterSize(), 0x46),
                        filler);
  }
  clusters = volume.addFile(folder, name, target, clusters);
  TargetDisk disk;
  LaidDisk laid;
  if (layout.mbr) {
    HandLaidFat other = TargetVolume(layout.clusterSectors);
    other.addFileNamed(0, "READ ME TXT", OtherFile);
    if (layout.onPrimary) {
      laid = MbrDisk({volume.bytes}, {other.bytes}, {0x01, 0x01});
    } else {
      laid = MbrDisk({other.bytes}, {volume.bytes}, {0x01, 0x01});
    }
  } else {
    laid = DiskOfOneVolume(volume.bytes);
  }
  unsigned holder = !layout.mbr || layout.onPrimary ? 1 : 2;
  disk.bytes = std::move(laid.bytes);
  disk.facts.tables = laid.tables;
  disk.facts.volumeStarts = laid.volumeStarts;
  disk.facts.volumeLengths = laid.volumeLengths;
  disk.facts.targetVolume = holder;
  disk.facts.clusterSize = volume.clusterSize();
  for (uint32_t cluster : clusters)
    disk.facts.clusters.push_back(laid.volumeStarts[holder - 1] + volume.clusterStart(cluster));
  return disk;
}
