#include "disk_image/container.hpp"

namespace {

constexpr uint32_t VhdFooterSize = 512;
constexpr uint32_t VhdSector = 512;
constexpr uint32_t VhdUnallocated = 0xFFFFFFFFu;
constexpr uint32_t D88TrackTable = 0x20;
constexpr uint32_t D88Tracks = 164;
constexpr uint32_t D88RecordSize = 16;
constexpr uint32_t D88MostSectors = 64;

bool IsSectorSize(uint32_t size) {
  return size == 256 || size == 512 || size == 1024 || size == 2048 || size == 4096;
}

// Formats that hold a disk in a way this layer does not read, each by the
// bytes it begins with.
struct ForeignFormat {
  const char* name;
  const char* magic;
  unsigned length;
  uint32_t at;
};

constexpr ForeignFormat ForeignFormats[] = {
    {"qcow2 (or qcow)", "QFI\xFB", 4, 0},     {"VMDK", "KDMV", 4, 0},
    {"VMDK", "# Disk DescriptorFile", 21, 0}, {"VHDX", "vhdxfile", 8, 0},
    {"VDI", "\x7F\x10\xDA\xBE", 4, 0x40},
};

bool IsForeign(const ImageSource& image, ImageProblem& problem) {
  unsigned char head[0x44];
  if (!ReadImageBytes(image, 0, head, sizeof head)) return false;
  for (const ForeignFormat& format : ForeignFormats) {
    bool same = true;
    for (unsigned i = 0; i < format.length; ++i)
      same = same && head[format.at + i] == static_cast<unsigned char>(format.magic[i]);
    if (!same) continue;
    problem = Problem("a ");
    AppendText(problem, format.name);
    AppendText(problem,
               " image, which this program does not read: make a raw image of it first "
               "(qemu-img convert -O raw)");
    return true;
  }
  return false;
}

// A disk that lies whole at `offset` in the image, with the geometry its
// header names.
void PlaceDisk(Disk& disk, uint64_t offset, uint64_t length, uint32_t sectorSize,
               uint32_t sectors, uint32_t heads) {
  disk.dataOffset = offset;
  disk.length = length;
  disk.sectorSize = sectorSize;
  disk.sectorsPerTrack = sectors;
  disk.heads = heads;
}

// FDI and HDI: a 32-byte header of eight little-endian words, the third of
// which is the header's own size, then the disk, sector after sector.
bool ReadFdiOrHdi(const ImageSource& image, Disk& disk, ImageProblem& problem) {
  unsigned char header[32];
  if (!ReadImageBytes(image, 0, header, sizeof header) || Le32(header) != 0) return false;
  uint32_t headerSize = Le32(header + 8);
  uint32_t dataSize = Le32(header + 12);
  uint32_t sectorSize = Le32(header + 16);
  uint32_t sectors = Le32(header + 20);
  uint32_t heads = Le32(header + 24);
  uint32_t cylinders = Le32(header + 28);
  bool plausible = headerSize >= sizeof header && headerSize % 256 == 0 &&
                   IsSectorSize(sectorSize) && sectors != 0 && sectors <= 255 && heads != 0 &&
                   heads <= 255 && cylinders != 0 &&
                   static_cast<uint64_t>(sectorSize) * sectors * heads * cylinders == dataSize;
  if (!plausible) return false;
  disk.kind = dataSize <= 2u * 1024 * 1024 ? ContainerKind::Fdi : ContainerKind::Hdi;
  if (!Inside(headerSize, dataSize, image.size)) {
    problem = Problem(disk.kind == ContainerKind::Fdi ? "the FDI header names # bytes of disk, "
                                                        "more than the image holds"
                                                      : "the HDI header names # bytes of disk, "
                                                        "more than the image holds",
                      dataSize);
    return true;
  }
  PlaceDisk(disk, headerSize, dataSize, sectorSize, sectors, heads);
  return true;
}

// NHD: the signature, a comment, then the header's size and the geometry.
bool ReadNhd(const ImageSource& image, Disk& disk, ImageProblem& problem) {
  unsigned char header[0x120];
  if (!ReadImageBytes(image, 0, header, sizeof header) || !HoldsText(header, "T98HDDIMAGE.R0"))
    return false;
  disk.kind = ContainerKind::Nhd;
  uint32_t headerSize = Le32(header + 0x110);
  uint32_t cylinders = Le32(header + 0x114);
  uint32_t heads = Le16(header + 0x118);
  uint32_t sectors = Le16(header + 0x11A);
  uint32_t sectorSize = Le16(header + 0x11C);
  uint64_t length = static_cast<uint64_t>(cylinders) * heads * sectors * sectorSize;
  if (!IsSectorSize(sectorSize) || sectors == 0 || heads == 0 || cylinders == 0) {
    problem = Problem(
        "the NHD header names a sector size of # bytes and # sectors a track, "
        "which no disk has",
        sectorSize, sectors);
    return true;
  }
  if (headerSize < sizeof header || !Inside(headerSize, length, image.size)) {
    problem = Problem("the NHD header names more disk than the image holds");
    return true;
  }
  PlaceDisk(disk, headerSize, length, sectorSize, sectors, heads);
  return true;
}

bool VhdChecksumHolds(const unsigned char* footer) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < VhdFooterSize; ++i) {
    if (i < 0x40 || i >= 0x44) sum += footer[i];
  }
  return ~sum == Be32(footer + 0x40);
}

// A dynamic VHD: its dynamic header, where the footer says, names the block
// allocation table and the blocks' size.
bool ReadDynamicVhd(const ImageSource& image, const unsigned char* footer, Disk& disk,
                    ImageProblem& problem) {
  unsigned char header[0x24];
  uint64_t at = Be64(footer + 0x10);
  if (!ReadImageBytes(image, at, header, sizeof header) || !HoldsText(header, "cxsparse")) {
    problem = Problem("the VHD footer names a dynamic disk, whose header is not where it says");
    return true;
  }
  disk.tableOffset = Be64(header + 0x10);
  disk.tableEntries = Be32(header + 0x1C);
  disk.blockSize = Be32(header + 0x20);
  bool sized = disk.blockSize >= VhdSector && (disk.blockSize & (disk.blockSize - 1)) == 0 &&
               disk.blockSize <= (1u << 28);
  if (!sized ||
      !Inside(disk.tableOffset, static_cast<uint64_t>(disk.tableEntries) * 4, image.size) ||
      static_cast<uint64_t>(disk.tableEntries) * disk.blockSize < disk.length) {
    problem = Problem(
        "the dynamic VHD's header names blocks of # bytes and a table of # of them, "
        "which do not fit the image and its disk",
        disk.blockSize, disk.tableEntries);
    return true;
  }
  uint32_t bits = disk.blockSize / VhdSector;
  disk.bitmapSize = ((bits / 8 + VhdSector - 1) / VhdSector) * VhdSector;
  return true;
}

bool ReadVhd(const ImageSource& image, Disk& disk, ImageProblem& problem) {
  unsigned char footer[VhdFooterSize];
  if (image.size < VhdFooterSize ||
      !ReadImageBytes(image, image.size - VhdFooterSize, footer, sizeof footer) ||
      !HoldsText(footer, "conectix"))
    return false;
  uint32_t type = Be32(footer + 0x3C);
  disk.kind = type == 3 ? ContainerKind::DynamicVhd : ContainerKind::FixedVhd;
  disk.length = Be64(footer + 0x30);
  disk.sectorSize = VhdSector;
  if (!VhdChecksumHolds(footer)) {
    problem = Problem("the VHD footer's checksum does not hold: the footer is damaged");
  } else if (type == 4) {
    problem = Problem(
        "a differencing VHD, which holds only changes to another: make a raw image "
        "of the two first (qemu-img convert -O raw)");
  } else if (type == 2) {
    if (disk.length > image.size - VhdFooterSize)
      problem = Problem("the fixed VHD's footer names more disk than the image holds");
  } else if (type == 3) {
    return ReadDynamicVhd(image, footer, disk, problem);
  } else {
    problem = Problem("the VHD footer names a disk type #, which no VHD has", type);
  }
  return true;
}

uint32_t D88TrackOffset(const ImageSource& image, uint32_t track) {
  unsigned char bytes[4];
  if (track >= D88Tracks || !ReadImageBytes(image, D88TrackTable + 4 * track, bytes, 4)) return 0;
  return Le32(bytes);
}

// D88: a 2B0h-byte header whose track table points at each track's records;
// the geometry is read off the first track: its sector count and size.
bool ReadD88(const ImageSource& image, Disk& disk, ImageProblem& problem) {
  unsigned char header[0x24];
  if (!ReadImageBytes(image, 0, header, sizeof header)) return false;
  uint32_t declared = Le32(header + 0x1C);
  uint32_t first = Le32(header + D88TrackTable);
  uint8_t media = header[0x1B];
  bool plausible =
      declared == image.size && first >= D88TrackTable + 4 * 160 && first < declared &&
      (media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40);
  if (!plausible) return false;
  disk.kind = ContainerKind::D88;
  disk.writeProtected = header[0x1A] != 0;
  unsigned char record[D88RecordSize];
  if (!ReadImageBytes(image, first, record, sizeof record)) {
    problem = Problem("the D88 track table points past the image");
    return true;
  }
  uint32_t sectors = Le16(record + 4);
  uint32_t size = 128u << (record[3] & 7);
  if (sectors == 0 || sectors > D88MostSectors || record[3] > 7) {
    problem = Problem(
        "the D88 image's first track names # sectors of size code #, which no "
        "floppy has",
        sectors, record[3]);
    return true;
  }
  uint32_t tracks = 0;
  for (uint32_t track = 0; track < D88Tracks; ++track) {
    if (D88TrackOffset(image, track) != 0) tracks = track + 1;
  }
  disk.sectorSize = size;
  disk.sectorsPerTrack = sectors;
  disk.heads = 2;
  disk.length = static_cast<uint64_t>(tracks) * sectors * size;
  return true;
}

// A D88 sector by its place on the disk: the record of that track whose
// sector number R is the one wanted.
bool MapD88Byte(const ImageSource& image, const Disk& disk, uint64_t at, uint64_t& place,
                uint64_t& run) {
  uint64_t sector = at / disk.sectorSize;
  uint32_t track = static_cast<uint32_t>(sector / disk.sectorsPerTrack);
  uint32_t wanted = static_cast<uint32_t>(sector % disk.sectorsPerTrack) + 1;
  uint64_t record = D88TrackOffset(image, track);
  if (record == 0) return false;
  for (uint32_t i = 0; i < D88MostSectors; ++i) {
    unsigned char header[D88RecordSize];
    if (!ReadImageBytes(image, record, header, sizeof header)) return false;
    uint32_t size = Le16(header + 0x0E);
    if (i >= Le16(header + 4) || !Inside(record + sizeof header, size, image.size)) return false;
    if (header[2] == wanted) {
      if (size != disk.sectorSize) return false;
      place = record + sizeof header + at % disk.sectorSize;
      run = disk.sectorSize - at % disk.sectorSize;
      return true;
    }
    record += sizeof header + size;
  }
  return false;
}

// A dynamic VHD's byte: its block by the table, its sector by the block's
// bitmap; a block the table does not hold, or a sector its bitmap does not,
// reads as 0.
bool MapVhdByte(const ImageSource& image, const Disk& disk, uint64_t at, uint64_t& place,
                uint64_t& run, bool& zeros) {
  uint64_t block = at / disk.blockSize;
  uint64_t within = at % disk.blockSize;
  unsigned char entry[4];
  if (block >= disk.tableEntries ||
      !ReadImageBytes(image, disk.tableOffset + 4 * block, entry, sizeof entry))
    return false;
  run = VhdSector - within % VhdSector;
  zeros = Be32(entry) == VhdUnallocated;
  if (zeros) return true;
  uint64_t start = static_cast<uint64_t>(Be32(entry)) * VhdSector;
  unsigned char bits;
  uint64_t sector = within / VhdSector;
  if (!ReadImageBytes(image, start + sector / 8, &bits, 1)) return false;
  zeros = (bits & (0x80 >> (sector % 8))) == 0;
  place = start + disk.bitmapSize + within;
  return zeros || Inside(place, run, image.size);
}

}  // namespace

const char* ContainerName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Fdi:
      return "FDI";
    case ContainerKind::Hdi:
      return "HDI";
    case ContainerKind::Nhd:
      return "NHD";
    case ContainerKind::FixedVhd:
      return "fixed VHD";
    case ContainerKind::DynamicVhd:
      return "dynamic VHD";
    case ContainerKind::D88:
      return "D88";
    default:
      return "raw";
  }
}

bool ReadContainer(const ImageSource& image, Disk& disk, ImageProblem& problem) {
  disk = Disk{};
  problem.length = 0;
  if (IsForeign(image, problem)) return false;
  bool recognised = ReadNhd(image, disk, problem) || ReadVhd(image, disk, problem) ||
                    ReadFdiOrHdi(image, disk, problem) || ReadD88(image, disk, problem);
  if (!recognised) {
    disk = Disk{};
    disk.length = image.size;
  }
  return problem.length == 0;
}

bool MapDiskByte(const ImageSource& image, const Disk& disk, uint64_t at, uint64_t& place,
                 uint64_t& run, bool& zeros) {
  zeros = false;
  if (at >= disk.length) return false;
  bool mapped = true;
  if (disk.kind == ContainerKind::D88) {
    mapped = MapD88Byte(image, disk, at, place, run);
  } else if (disk.kind == ContainerKind::DynamicVhd) {
    mapped = MapVhdByte(image, disk, at, place, run, zeros);
  } else {
    place = disk.dataOffset + at;
    run = disk.length - at;
  }
  if (mapped && run > disk.length - at) run = disk.length - at;
  return mapped;
}

bool ReadDisk(const ImageSource& image, const Disk& disk, uint64_t at, void* to, uint32_t count) {
  auto* bytes = static_cast<unsigned char*>(to);
  while (count > 0) {
    uint64_t place = 0;
    uint64_t run = 0;
    bool zeros = false;
    if (!MapDiskByte(image, disk, at, place, run, zeros) || run == 0) return false;
    uint32_t piece = run < count ? static_cast<uint32_t>(run) : count;
    if (zeros) {
      for (uint32_t i = 0; i < piece; ++i)
        bytes[i] = 0;
    } else if (!ReadImageBytes(image, place, bytes, piece)) {
      return false;
    }
    bytes += piece;
    at += piece;
    count -= piece;
  }
  return true;
}
