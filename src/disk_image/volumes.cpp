#include "disk_image/volumes.hpp"

namespace {

constexpr uint32_t MbrSector = 512;
constexpr uint32_t MbrEntries = 0x1BE;
constexpr uint8_t MostLogicalDrives = 64;
constexpr unsigned Pc98Entries = 16;
constexpr unsigned Pc98EntrySize = 32;

// The geometries of PC-98 hard disks, for a raw image whose header names none.
struct Geometry {
  uint32_t heads;
  uint32_t sectorsPerTrack;
};
constexpr Geometry Pc98Geometries[] = {{8, 17}, {8, 25}, {8, 32}, {16, 63}, {15, 17}, {4, 17}};

bool IsFatType(uint8_t type) {
  const uint8_t types[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E};
  for (uint8_t fat : types) {
    if (type == fat) return true;
  }
  return false;
}

bool IsExtendedType(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

struct MbrEntry {
  uint8_t status;
  uint8_t type;
  uint32_t start;
  uint32_t count;
};

MbrEntry EntryOf(const unsigned char* sector, unsigned index) {
  const unsigned char* entry = sector + MbrEntries + 16 * index;
  return {entry[0], entry[4], Le32(entry + 8), Le32(entry + 12)};
}

bool Signed(const unsigned char* sector) {
  return sector[510] == 0x55 && sector[511] == 0xAA;
}

// An MBR: signed, each entry's status a boot flag, each used entry placed.
bool HoldsMbr(const unsigned char* sector) {
  if (!Signed(sector)) return false;
  bool used = false;
  for (unsigned i = 0; i < 4; ++i) {
    MbrEntry entry = EntryOf(sector, i);
    if (entry.status != 0x00 && entry.status != 0x80) return false;
    if (entry.type == 0) continue;
    if (entry.start == 0 || entry.count == 0) return false;
    used = true;
  }
  return used;
}

void AddVolume(VolumeList& list, uint64_t start, uint64_t length) {
  if (list.count < MostVolumes) list.volumes[list.count++] = {start, length};
}

bool Within(const Disk& disk, uint64_t start, uint64_t count, uint32_t unit) {
  return Inside(start * unit, count * unit, disk.length);
}

// The logical drives: each extended boot record places one drive, relative
// to itself, and the next record, relative to the extended partition.
bool ReadLogicalDrives(const ImageSource& image, const Disk& disk, const MbrEntry& extended,
                       VolumeList& list, ImageProblem& problem) {
  uint64_t records[MostLogicalDrives];
  uint64_t record = extended.start;
  for (uint8_t step = 0; step < MostLogicalDrives; ++step) {
    for (uint8_t seen = 0; seen < step; ++seen) {
      if (records[seen] == record) {
        problem = Problem("the chain of logical drives loops back to sector #",
                          static_cast<uint32_t>(record));
        return false;
      }
    }
    records[step] = record;
    unsigned char sector[MbrSector];
    if (!ReadDisk(image, disk, record * MbrSector, sector, sizeof sector) || !Signed(sector)) {
      problem =
          Problem("the chain of logical drives breaks at sector #", static_cast<uint32_t>(record));
      return false;
    }
    MbrEntry drive = EntryOf(sector, 0);
    MbrEntry next = EntryOf(sector, 1);
    if (drive.type != 0 && !Within(disk, record + drive.start, drive.count, MbrSector)) {
      problem = Problem("a logical drive at sector # goes beyond the end of the disk",
                        static_cast<uint32_t>(record + drive.start));
      return false;
    }
    if (IsFatType(drive.type))
      AddVolume(list, (record + drive.start) * MbrSector,
                static_cast<uint64_t>(drive.count) * MbrSector);
    if (!IsExtendedType(next.type)) return true;
    record = static_cast<uint64_t>(extended.start) + next.start;
    if (next.start >= extended.count) {
      problem = Problem("the chain of logical drives leaves its extended partition at sector #",
                        static_cast<uint32_t>(record));
      return false;
    }
  }
  problem =
      Problem("the chain of logical drives holds more than # of them: it loops", MostLogicalDrives);
  return false;
}

bool ReadMbr(const ImageSource& image, const Disk& disk, const unsigned char* sector,
             VolumeList& list, ImageProblem& problem) {
  list.table = PartitionTable::Mbr;
  for (unsigned i = 0; i < 4; ++i) {
    MbrEntry entry = EntryOf(sector, i);
    if (entry.type == 0) continue;
    if (!Within(disk, entry.start, entry.count, MbrSector)) {
      problem = Problem("MBR entry # places its partition beyond the end of the disk", i + 1);
      return false;
    }
    if (IsFatType(entry.type)) {
      AddVolume(list, static_cast<uint64_t>(entry.start) * MbrSector,
                static_cast<uint64_t>(entry.count) * MbrSector);
    } else if (IsExtendedType(entry.type) &&
               !ReadLogicalDrives(image, disk, entry, list, problem)) {
      return false;
    }
  }
  return true;
}

// The PC-98 table: in the disk's second sector, entries of 32 bytes whose
// start and end are a cylinder, a head and a sector. A FAT boot sector
// must stand where an entry starts.
bool ReadPc98WithGeometry(const ImageSource& image, const Disk& disk, Geometry geometry,
                          VolumeList& list) {
  uint32_t unit = disk.sectorSize != 0 ? disk.sectorSize : 512;
  unsigned char table[Pc98Entries * Pc98EntrySize];
  if (!ReadDisk(image, disk, unit, table, sizeof table)) return false;
  VolumeList found{PartitionTable::Pc98, 0, {}};
  uint64_t track = static_cast<uint64_t>(geometry.heads) * geometry.sectorsPerTrack;
  for (unsigned i = 0; i < Pc98Entries; ++i) {
    const unsigned char* entry = table + i * Pc98EntrySize;
    if (entry[0] == 0 && entry[1] == 0) continue;
    uint64_t start = Le16(entry + 0x0A) * track +
                     entry[9] * static_cast<uint64_t>(geometry.sectorsPerTrack) + entry[8];
    uint64_t end = (Le16(entry + 0x0E) + 1ull) * track;
    unsigned char boot[512];
    if (end <= start || !Inside(start * unit, sizeof boot, disk.length) ||
        !ReadDisk(image, disk, start * unit, boot, sizeof boot) || !LooksLikeFatBootSector(boot))
      continue;
    uint64_t length = (end - start) * unit;
    if (length > disk.length - start * unit) length = disk.length - start * unit;
    AddVolume(found, start * unit, length);
  }
  if (found.count == 0) return false;
  list = found;
  return true;
}

bool ReadPc98(const ImageSource& image, const Disk& disk, VolumeList& list) {
  if (disk.heads != 0 && disk.sectorsPerTrack != 0)
    return ReadPc98WithGeometry(image, disk, {disk.heads, disk.sectorsPerTrack}, list);
  for (Geometry geometry : Pc98Geometries) {
    if (ReadPc98WithGeometry(image, disk, geometry, list)) return true;
  }
  return false;
}

// A header whose geometry places no table where the disk holds one: the
// table and its volumes are looked for by other sector sizes, and when they
// stand there, the header is named as what does not fit.
bool HeaderContradicted(const ImageSource& image, const Disk& disk, ImageProblem& problem) {
  if (disk.sectorSize == 0 || disk.heads == 0) return false;
  const uint32_t units[] = {512, 256, 1024, 2048};  // the commonest first
  for (uint32_t unit : units) {
    if (unit == disk.sectorSize) continue;
    Disk probe = disk;
    probe.sectorSize = unit;
    Geometry scaled{disk.heads * disk.sectorSize / unit, disk.sectorsPerTrack};
    VolumeList found{};
    bool placed = scaled.heads != 0 && ReadPc98WithGeometry(image, probe, scaled, found);
    for (Geometry geometry : Pc98Geometries)
      placed = placed || ReadPc98WithGeometry(image, probe, geometry, found);
    if (!placed) continue;
    unsigned char boot[512];
    uint32_t volumeSectors =
        ReadDisk(image, disk, found.volumes[0].start, boot, sizeof boot) ? Le16(boot + 0x0B) : unit;
    problem = ImageProblem{};
    AppendText(problem, ContainerName(disk.kind));
    Append(problem, Problem(" header names a #-byte sector size, which this disk contradicts: its "
                            "partition table lies in #-byte sectors",
                            disk.sectorSize, unit));
    if (volumeSectors % disk.sectorSize != 0)
      Append(problem, Problem(", and its volume's boot sector names # bytes", volumeSectors));
    return true;
  }
  return false;
}

}  // namespace

bool FindVolumes(const ImageSource& image, const Disk& disk, VolumeList& list,
                 ImageProblem& problem) {
  list = VolumeList{};
  unsigned char first[512];
  if (!ReadDisk(image, disk, 0, first, sizeof first)) {
    problem = Problem("not a FAT volume: the disk holds fewer than 512 bytes");
    return false;
  }
  if (LooksLikeFatBootSector(first)) {
    AddVolume(list, 0, disk.length);
    return true;
  }
  if (HoldsMbr(first)) return ReadMbr(image, disk, first, list, problem);
  if (ReadPc98(image, disk, list)) return true;
  if (HeaderContradicted(image, disk, problem)) return false;
  problem = Problem(
      "not a FAT volume: its first sector holds no BPB, and no MBR or PC-98 "
      "partition table places one");
  return false;
}
