#include "disk_image/fat_volume.hpp"

namespace {

constexpr uint32_t EntrySize = 32;
constexpr uint8_t LongNameAttribute = 0x0F;
constexpr uint8_t VolumeLabelAttribute = 0x08;
constexpr uint8_t DeletedEntry = 0xE5;
constexpr uint8_t LongNameLast = 0x40;
constexpr uint32_t MostFolderBytes = 65536 * EntrySize;  // a folder's 65,536 entries
constexpr uint8_t MostLongNameEntries = 20;  // 20 x 13 characters hold any long name

// The lowest cluster counts of FAT16 and FAT32, by which a volume's FAT is known.
constexpr uint32_t Fat16Clusters = 4085;
constexpr uint32_t Fat32Clusters = 65525;

// The containers whose header names the sector size a volume in them has.
bool NamesTheSectorSize(ContainerKind kind) {
  return kind == ContainerKind::Fdi || kind == ContainerKind::Hdi || kind == ContainerKind::Nhd ||
         kind == ContainerKind::D88;
}

bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// A few bytes of the disk kept as they were read, so that reading a folder
// entry by entry, or a chain cluster by cluster, reads each sector once.
struct ByteWindow {
  const ImageSource* image;
  const Disk* disk;
  uint64_t start;
  uint32_t length;
  unsigned char bytes[4096];
};

ByteWindow FatWindow;
ByteWindow FolderWindow;

bool ReadThrough(ByteWindow& window, const ImageSource& image, const Disk& disk, uint64_t at,
                 void* to, uint32_t count) {
  if (count > sizeof window.bytes) return ReadDisk(image, disk, at, to, count);
  bool held = window.image == &image && window.disk == &disk && at >= window.start &&
              at - window.start + count <= window.length;
  if (!held) {
    window.image = nullptr;
    uint64_t start = at - at % sizeof window.bytes;
    if (start >= disk.length) return false;
    uint64_t left = disk.length - start;
    uint32_t length =
        left < sizeof window.bytes ? static_cast<uint32_t>(left) : sizeof window.bytes;
    // Bytes across the window's end, or a window that does not read whole
    // (a sector that lies nowhere), are read by themselves.
    if (at - start + count > length || !ReadDisk(image, disk, start, window.bytes, length))
      return ReadDisk(image, disk, at, to, count);
    window.image = &image;
    window.disk = &disk;
    window.start = start;
    window.length = length;
  }
  const unsigned char* from = window.bytes + (at - window.start);
  auto* bytes = static_cast<unsigned char*>(to);
  for (uint32_t i = 0; i < count; ++i)
    bytes[i] = from[i];
  return true;
}

uint8_t ShortNameChecksum(const unsigned char* name) {
  uint8_t sum = 0;
  for (unsigned i = 0; i < 11; ++i)
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

// The 13 characters a long-name entry holds, at their places in it.
constexpr uint8_t LongNamePlaces[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// The long name gathered so far, from the last of its entries to the first.
struct LongNameParts {
  uint8_t expected;  // the ordinal the next entry must have; 0 when none is under way
  uint8_t checksum;
  uint8_t entries;
  uint16_t characters[MostLongNameEntries * 13];
};

LongNameParts Parts;

void TakeLongNameEntry(const unsigned char* entry) {
  uint8_t ordinal = entry[0] & 0x1F;
  bool last = (entry[0] & LongNameLast) != 0;
  if (last) {
    Parts.expected = ordinal;
    Parts.checksum = entry[13];
    Parts.entries = ordinal;
  }
  if (ordinal == 0 || ordinal > MostLongNameEntries || ordinal != Parts.expected ||
      entry[13] != Parts.checksum) {
    Parts.expected = 0;
    Parts.entries = 0;
    return;
  }
  for (uint8_t i = 0; i < 13; ++i)
    Parts.characters[(ordinal - 1) * 13 + i] = Le16(entry + LongNamePlaces[i]);
  --Parts.expected;
}

// Gives the short entry the long name gathered before it, when that name
// belongs to it.
void GiveLongName(FolderEntry& found) {
  found.longLength = 0;
  bool whole =
      Parts.entries != 0 && Parts.expected == 0 && Parts.checksum == ShortNameChecksum(found.bytes);
  if (whole) {
    unsigned length = 0;
    // The name ends at a 0 unit, or with its last entry; the FFFFh units
    // after the 0 are padding, but before it FFFFh is a character of the name.
    while (length < Parts.entries * 13u && length < 255 && Parts.characters[length] != 0) {
      found.longName[length] = Parts.characters[length];
      ++length;
    }
    found.longLength = static_cast<uint8_t>(length);
  }
  Parts.entries = 0;
  Parts.expected = 0;
}

// Moves the reader on to the folder's next cluster; false at its end, with
// `damaged` set when the chain is not a chain.
bool NextFolderCluster(FolderReader& reader, bool& damaged) {
  damaged = false;
  if (reader.cluster == RootFolder) return false;
  uint32_t next = 0;
  if (!NextCluster(*reader.image, *reader.disk, *reader.volume, reader.cluster, next)) {
    damaged = true;
    return false;
  }
  if (IsEndOfChain(*reader.volume, next)) return false;
  // No folder holds more than 65,536 entries, nor more clusters than the
  // volume has: a chain longer loops.
  uint32_t most = MostFolderBytes / reader.volume->clusterSize;
  if (most > reader.volume->clusterCount) most = reader.volume->clusterCount;
  if (!IsDataCluster(*reader.volume, next) || ++reader.clustersRead >= most) {
    damaged = true;
    return false;
  }
  reader.cluster = next;
  reader.at = ClusterStart(*reader.volume, next);
  reader.end = reader.at + reader.volume->clusterSize;
  return true;
}

}  // namespace

void ForgetLongName() {
  Parts.expected = 0;
  Parts.entries = 0;
}

void ForgetReadBytes() {
  FatWindow.image = nullptr;
  FolderWindow.image = nullptr;
}

bool LooksLikeFatBootSector(const unsigned char* sector) {
  uint32_t sectorSize = Le16(sector + 0x0B);
  uint8_t perCluster = sector[0x0D];
  uint16_t reserved = Le16(sector + 0x0E);
  uint8_t fats = sector[0x10];
  uint32_t total = Le16(sector + 0x13) != 0 ? Le16(sector + 0x13) : Le32(sector + 0x20);
  uint32_t fatSectors = Le16(sector + 0x16) != 0 ? Le16(sector + 0x16) : Le32(sector + 0x24);
  return (sectorSize == 512 || sectorSize == 1024 || sectorSize == 2048 || sectorSize == 4096) &&
         IsPowerOfTwo(perCluster) && reserved != 0 && fats != 0 && fats <= 4 && total != 0 &&
         fatSectors != 0 && (sector[0x15] >= 0xF0 || sector[0x15] == 0x00);
}

bool ReadFatVolume(const ImageSource& image, const Disk& disk, VolumePlace place, FatVolume& volume,
                   ImageProblem& problem) {
  unsigned char boot[512];
  volume = FatVolume{};
  volume.place = place;
  if (place.length < sizeof boot || !ReadDisk(image, disk, place.start, boot, sizeof boot) ||
      !LooksLikeFatBootSector(boot)) {
    problem = Problem("not a FAT volume: its boot sector holds no BPB of FAT12, FAT16 or FAT32");
    return false;
  }
  volume.sectorSize = Le16(boot + 0x0B);
  // A volume's sectors are whole sectors of its disk: a PC-98 disk of
  // 512-byte sectors often holds volumes of 1024-byte ones, never smaller.
  if (NamesTheSectorSize(disk.kind) && volume.sectorSize % disk.sectorSize != 0) {
    problem = ImageProblem{};
    AppendText(problem, ContainerName(disk.kind));
    Append(problem, Problem(" header names a #-byte sector size, which this volume's boot sector "
                            "contradicts: it names # bytes",
                            disk.sectorSize, volume.sectorSize));
    return false;
  }
  uint64_t sector = volume.sectorSize;
  uint32_t total = Le16(boot + 0x13) != 0 ? Le16(boot + 0x13) : Le32(boot + 0x20);
  uint32_t fatSectors = Le16(boot + 0x16) != 0 ? Le16(boot + 0x16) : Le32(boot + 0x24);
  uint32_t rootEntries = Le16(boot + 0x11);
  uint64_t reserved = Le16(boot + 0x0E);
  uint64_t rootSectors = (rootEntries * EntrySize + sector - 1) / sector;
  uint64_t system = reserved + static_cast<uint64_t>(boot[0x10]) * fatSectors + rootSectors;
  if (static_cast<uint64_t>(total) * sector > place.length || system >= total) {
    problem = Problem(
        "its boot sector names # sectors, more than its partition holds, or fewer "
        "than its FATs and root folder take",
        total);
    return false;
  }
  volume.clusterSize = static_cast<uint32_t>(sector) * boot[0x0D];
  volume.clusterCount = static_cast<uint32_t>((total - system) / boot[0x0D]);
  volume.bits = volume.clusterCount < Fat16Clusters   ? 12
                : volume.clusterCount < Fat32Clusters ? 16
                                                      : 32;
  volume.fatStart = place.start + reserved * sector;
  volume.fatLength = static_cast<uint32_t>(fatSectors * sector);
  volume.rootStart = volume.fatStart + static_cast<uint64_t>(boot[0x10]) * fatSectors * sector;
  volume.rootLength = static_cast<uint32_t>(rootEntries * EntrySize);
  volume.dataStart = place.start + system * sector;
  volume.rootCluster = volume.bits == 32 ? Le32(boot + 0x2C) : RootFolder;
  // The FAT must hold an entry for every cluster, and FAT32 a root folder.
  uint64_t entries = static_cast<uint64_t>(volume.fatLength) * 8 / volume.bits;
  if (entries < volume.clusterCount + 2ull || (volume.bits == 32 && rootEntries != 0) ||
      (volume.bits == 32 && !IsDataCluster(volume, volume.rootCluster)) ||
      (volume.bits != 32 && rootEntries == 0)) {
    problem = Problem(
        "its FAT of # bytes cannot hold its # clusters, or its root folder is not "
        "where its kind of FAT keeps it",
        volume.fatLength, volume.clusterCount);
    return false;
  }
  return true;
}

bool IsDataCluster(const FatVolume& volume, uint32_t cluster) {
  return cluster >= 2 && cluster - 2 < volume.clusterCount;
}

bool IsEndOfChain(const FatVolume& volume, uint32_t entry) {
  uint32_t end = volume.bits == 12 ? 0xFF8 : volume.bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
  return entry >= end;
}

uint64_t ClusterStart(const FatVolume& volume, uint32_t cluster) {
  return volume.dataStart + static_cast<uint64_t>(cluster - 2) * volume.clusterSize;
}

bool NextCluster(const ImageSource& image, const Disk& disk, const FatVolume& volume,
                 uint32_t cluster, uint32_t& next) {
  if (!IsDataCluster(volume, cluster)) return false;
  uint64_t at = volume.bits == 12 ? cluster + cluster / 2
                                  : static_cast<uint64_t>(cluster) * (volume.bits / 8);
  unsigned char bytes[4] = {};
  uint32_t width = volume.bits == 32 ? 4 : 2;
  if (at + width > volume.fatLength ||
      !ReadThrough(FatWindow, image, disk, volume.fatStart + at, bytes, width))
    return false;
  if (volume.bits == 12) {
    uint32_t pair = Le16(bytes);
    next = cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
  } else {
    next = volume.bits == 16 ? Le16(bytes) : Le32(bytes) & 0x0FFFFFFF;
  }
  return true;
}

uint32_t FirstCluster(const FatVolume& volume, const unsigned char* entry) {
  uint32_t high = volume.bits == 32 ? Le16(entry + 20) : 0;
  return high << 16 | Le16(entry + 26);
}

FolderReader StartFolder(const ImageSource& image, const Disk& disk, const FatVolume& volume,
                         uint32_t folder) {
  if (folder == RootFolder && volume.bits == 32) folder = volume.rootCluster;
  FolderReader reader{&image, &disk, &volume, folder, folder, 0, 0, 0, false, false};
  if (folder == RootFolder) {
    reader.at = volume.rootStart;
    reader.end = volume.rootStart + volume.rootLength;
  } else if (IsDataCluster(volume, folder)) {
    reader.at = ClusterStart(volume, folder);
    reader.end = reader.at + volume.clusterSize;
  } else {
    reader.done = reader.damaged = true;
  }
  Parts = LongNameParts{};
  return reader;
}

FolderStep NextFolderEntry(FolderReader& reader, FolderEntry& entry) {
  for (;;) {
    if (!reader.done && reader.at >= reader.end) {
      reader.done = !NextFolderCluster(reader, reader.damaged);
    }
    unsigned char* bytes = entry.bytes;
    if (!reader.done &&
        !ReadThrough(FolderWindow, *reader.image, *reader.disk, reader.at, bytes, EntrySize)) {
      reader.done = reader.damaged = true;
    }
    if (reader.done) return reader.damaged ? FolderStep::Damaged : FolderStep::End;
    entry.place = reader.at;
    reader.at += EntrySize;
    if (bytes[0] == 0x00) {
      reader.done = true;
      return FolderStep::End;
    }
    if (bytes[0] == DeletedEntry) {
      Parts.expected = Parts.entries = 0;
      continue;
    }
    if ((bytes[11] & 0x3F) == LongNameAttribute) {
      TakeLongNameEntry(bytes);
      continue;
    }
    if ((bytes[11] & VolumeLabelAttribute) != 0) {
      Parts.expected = Parts.entries = 0;
      continue;
    }
    GiveLongName(entry);
    return FolderStep::Entry;
  }
}
