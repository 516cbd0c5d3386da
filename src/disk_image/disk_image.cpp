#include "disk_image/disk_image.hpp"

#include "base/utf8.hpp"

namespace {

bool IsSeparator(unsigned char c) {
  return c == '\\' || c == '/';
}

unsigned char Upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// A Shift JIS lead byte: it and the byte after it are one character, which
// no case folding touches (a trail byte may lie among the ASCII letters).
bool IsShiftJisLead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The bytes of two names alike, ASCII letters of either case.
bool SameName(const unsigned char* a, unsigned aLength, const unsigned char* b, unsigned bLength) {
  if (aLength != bLength) return false;
  for (unsigned i = 0; i < aLength; ++i) {
    if (IsShiftJisLead(a[i]) && i + 1 < aLength) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (Upper(a[i]) != Upper(b[i])) {
      return false;
    }
  }
  return true;
}

// An entry's 8.3 name as a path writes it: "KAV.EXE", "TOOLS".
struct ShortName {
  uint8_t length;
  unsigned char text[12];
};

ShortName ShortNameOf(const unsigned char* entry) {
  ShortName name{};
  uint8_t base = 8;
  while (base > 0 && entry[base - 1] == ' ')
    --base;
  for (uint8_t i = 0; i < base; ++i)
    name.text[name.length++] = entry[i];
  if (name.length > 0 && name.text[0] == 0x05) name.text[0] = 0xE5;  // a name that begins with E5h
  uint8_t extension = 3;
  while (extension > 0 && entry[8 + extension - 1] == ' ')
    --extension;
  if (extension > 0) name.text[name.length++] = '.';
  for (uint8_t i = 0; i < extension; ++i)
    name.text[name.length++] = entry[8 + i];
  return name;
}

// The code point that UTF-16 code units begin with, and how many it takes.
uint32_t CodePointOf(const uint16_t* units, unsigned count, unsigned& taken) {
  taken = 1;
  uint32_t unit = units[0];
  if (unit >= 0xD800 && unit < 0xDC00 && count > 1 && units[1] >= 0xDC00 && units[1] < 0xE000) {
    taken = 2;
    return 0x10000 + ((unit - 0xD800) << 10) + (units[1] - 0xDC00);
  }
  return unit;
}

constexpr uint32_t FoldedAscii(uint32_t code) {
  return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

// A long name against a name of the path, read as UTF-8.
bool SameLongName(const FolderEntry& entry, const unsigned char* name, unsigned length) {
  unsigned unit = 0;
  unsigned at = 0;
  while (at < length && unit < entry.longLength) {
    uint32_t wanted = 0;
    uint8_t bytes = Utf8Character(name + at, length - at, wanted);
    if (bytes == 0) return false;
    unsigned taken = 0;
    uint32_t held = CodePointOf(entry.longName + unit, entry.longLength - unit, taken);
    if (FoldedAscii(held) != FoldedAscii(wanted)) return false;
    at += bytes;
    unit += taken;
  }
  return at == length && unit == entry.longLength;
}

bool Matches(const FolderEntry& entry, const unsigned char* name, unsigned length) {
  ShortName shortName = ShortNameOf(entry.bytes);
  return SameName(shortName.text, shortName.length, name, length) ||
         (entry.longLength != 0 && SameLongName(entry, name, length));
}

bool IsFolder(const unsigned char* entry) {
  return (entry[11] & DirectoryAttribute) != 0;
}

// Looks the path up on one volume, folder by folder.
ImageLookup FindOnVolume(const ImageSource& image, const Disk& disk, const FatVolume& volume,
                         const unsigned char* path, unsigned length, FolderEntry& found) {
  uint32_t folder = RootFolder;
  unsigned at = 0;
  bool named = false;
  for (;;) {
    while (at < length && IsSeparator(path[at]))
      ++at;
    if (at == length) return named ? ImageLookup::Found : ImageLookup::NotFound;
    unsigned start = at;
    while (at < length && !IsSeparator(path[at]))
      ++at;
    FolderReader reader = StartFolder(image, disk, volume, folder);
    FolderStep step;
    while ((step = NextFolderEntry(reader, found)) == FolderStep::Entry &&
           !Matches(found, path + start, at - start)) {
    }
    if (step == FolderStep::Damaged) return ImageLookup::Damaged;
    if (step == FolderStep::End) return ImageLookup::NotFound;
    bool last = at == length || [&] {
      unsigned rest = at;
      while (rest < length && IsSeparator(path[rest]))
        ++rest;
      return rest == length;
    }();
    if (last) return IsFolder(found.bytes) ? ImageLookup::NotFound : ImageLookup::Found;
    if (!IsFolder(found.bytes)) return ImageLookup::NotFound;
    folder = FirstCluster(volume, found.bytes);  // 0 for "..": the root
    named = true;
  }
}

// Follows the chain of a file of `length` bytes: every cluster a data
// cluster, none twice, and no end before the length is covered.
bool FollowChain(const ImageSource& image, const Disk& disk, ImageFile& file, uint32_t length,
                 ImageProblem& problem) {
  const FatVolume& volume = file.fat;
  uint64_t clusters = (uint64_t{length} + volume.clusterSize - 1) / volume.clusterSize;
  if (clusters > MostFileClusters) {
    problem = Problem("its # clusters are more than # of them: its volume's clusters are too small",
                      static_cast<uint32_t>(clusters), MostFileClusters);
    return false;
  }
  auto needed = static_cast<uint32_t>(clusters);
  uint32_t cluster = FirstCluster(volume, file.entry);
  file.clusterCount = 0;
  for (uint32_t i = 0; i < needed; ++i) {
    if (!IsDataCluster(volume, cluster)) {
      problem = Problem("its cluster chain points outside the volume, at cluster #", cluster);
      return false;
    }
    for (uint8_t seen = 0; seen < file.clusterCount; ++seen) {
      if (file.clusters[seen] == cluster) {
        problem = Problem("its cluster chain loops back to cluster #", cluster);
        return false;
      }
    }
    file.clusters[file.clusterCount++] = cluster;
    if (i + 1 == needed) return true;
    if (!NextCluster(image, disk, volume, cluster, cluster)) {
      problem = Problem("its cluster chain cannot be read beyond cluster #", file.clusters[i]);
      return false;
    }
    if (IsEndOfChain(volume, cluster)) {
      problem = Problem("its cluster chain ends after # clusters, short of the # it needs", i + 1,
                        needed);
      return false;
    }
  }
  return true;
}

void TakeEntry(ImageFile& file, const FolderEntry& entry) {
  file.entryPlace = entry.place;
  for (unsigned i = 0; i < sizeof file.entry; ++i)
    file.entry[i] = entry.bytes[i];
  file.length = EntryLength(entry.bytes);
  file.clusterCount = 0;
}

void AddVolumeNumber(ImageProblem& problem, uint8_t number, bool first) {
  if (!first) AppendText(problem, ", ");
  AppendDecimal(problem, number);
}

// The disk offset of the file's byte `offset`, and how many bytes of its
// cluster lie from there on.
bool DiskPlaceOf(const ImageFile& file, uint32_t offset, uint64_t& place, uint32_t& run) {
  uint32_t index = offset / file.fat.clusterSize;
  if (index >= file.clusterCount) return false;
  uint32_t within = offset % file.fat.clusterSize;
  place = ClusterStart(file.fat, file.clusters[index]) + within;
  run = file.fat.clusterSize - within;
  return true;
}

// Whether a long name is text: UTF-16 whose every surrogate has its pair.
// One that is not has no UTF-8 form, and can be named by its 8.3 name only.
bool IsWellFormed(const FolderEntry& entry) {
  for (unsigned unit = 0; unit < entry.longLength;) {
    unsigned taken = 0;
    uint32_t code = CodePointOf(entry.longName + unit, entry.longLength - unit, taken);
    if (code >= 0xD800 && code < 0xE000) return false;
    unit += taken;
  }
  return true;
}

void AddShortName(ImagePath& path, const FolderEntry& entry) {
  ShortName name = ShortNameOf(entry.bytes);
  Append(path, name.text, name.length);
}

// A name as the walk's path shows it: the long name in UTF-8, or the 8.3 one.
void AddName(ImagePath& path, const FolderEntry& entry) {
  if (entry.longLength == 0 || !IsWellFormed(entry)) return AddShortName(path, entry);
  for (unsigned unit = 0; unit < entry.longLength;) {
    unsigned taken = 0;
    Utf8Bytes utf8 = Utf8Of(CodePointOf(entry.longName + unit, entry.longLength - unit, taken));
    Append(path, utf8.bytes, utf8.length);
    unit += taken;
  }
}

WalkedPathMark MarkOf(const WalkedPath& path) {
  return {path.shown.length, path.shortNames.length};
}

void GoBackTo(WalkedPath& path, WalkedPathMark mark) {
  path.shown.length = mark.shown;
  path.shortNames.length = mark.shortNames;
}

// The entry's name added to both forms of the path, after a backslash.
void AddToPath(WalkedPath& path, const FolderEntry& entry) {
  AppendText(path.shown, "\\");
  AddName(path.shown, entry);
  AppendText(path.shortNames, "\\");
  AddShortName(path.shortNames, entry);
}

bool IsDotEntry(const unsigned char* entry) {
  return entry[0] == '.' && (entry[1] == ' ' || (entry[1] == '.' && entry[2] == ' '));
}

constexpr uint32_t MostFoldersWalked = 200000;

// Whether a folder entry names a folder the walk is in already: a loop,
// which no tree has ("..", renamed, or a folder that holds itself).
bool LeadsBack(const ImageWalk& walk, const FolderEntry& entry) {
  uint32_t first = FirstCluster(walk.fat, entry.bytes);
  if (first == RootFolder && walk.fat.bits == 32) first = walk.fat.rootCluster;
  for (uint8_t level = 0; level < walk.depth; ++level) {
    if (walk.folders[level].first == first) return true;
  }
  return false;
}

}  // namespace

bool ReadImageLayout(const ImageSource& image, ImageLayout& layout, ImageProblem& problem) {
  ForgetReadBytes();
  return ReadContainer(image, layout.disk, problem) &&
         FindVolumes(image, layout.disk, layout.volumes, problem);
}

ImageLookup FindImageFile(const ImageSource& image, const ImageLayout& layout,
                          const unsigned char* path, uint8_t pathLength, uint8_t volume,
                          uint32_t length, ImageFile& file, ImageProblem& problem) {
  problem.length = 0;
  if (volume > layout.volumes.count) {
    problem =
        Problem("the image holds # FAT volumes, and no volume #", layout.volumes.count, volume);
    return ImageLookup::NoSuchVolume;
  }
  ImageLookup result = ImageLookup::NotFound;
  ImageProblem holders = Problem("on volumes ");
  uint8_t found = 0;
  for (uint8_t index = 0; index < layout.volumes.count; ++index) {
    if (volume != 0 && index + 1 != volume) continue;
    FatVolume fat;
    ImageProblem unread;
    if (!ReadFatVolume(image, layout.disk, layout.volumes.volumes[index], fat, unread)) {
      // The first volume that cannot be read is told when no other holds the path.
      if (problem.length == 0) {
        problem = Problem("volume #: ", index + 1u);
        Append(problem, unread);
      }
      if (volume != 0) return ImageLookup::Damaged;
      continue;
    }
    FolderEntry entry;
    ImageLookup here = FindOnVolume(image, layout.disk, fat, path, pathLength, entry);
    if (here == ImageLookup::Damaged) {
      problem =
          Problem("a folder on volume # is damaged: its cluster chain is not a chain", index + 1u);
      return here;
    }
    if (here != ImageLookup::Found) continue;
    AddVolumeNumber(holders, static_cast<uint8_t>(index + 1), found == 0);
    if (found++ == 0) {
      file.volume = static_cast<uint8_t>(index + 1);
      file.fat = fat;
      TakeEntry(file, entry);
    }
    result = ImageLookup::Found;
  }
  if (found > 1) {
    problem = holders;
    return ImageLookup::OnSeveralVolumes;
  }
  if (found == 1) problem.length = 0;
  if (result == ImageLookup::Found && file.length == length &&
      !FollowChain(image, layout.disk, file, length, problem))
    return ImageLookup::Damaged;
  return result;
}

bool ReadImageFile(const ImageSource& image, const ImageLayout& layout, const ImageFile& file,
                   uint32_t offset, void* to, uint32_t count) {
  auto* bytes = static_cast<unsigned char*>(to);
  while (count > 0) {
    uint64_t place = 0;
    uint32_t run = 0;
    if (!DiskPlaceOf(file, offset, place, run)) return false;
    uint32_t piece = run < count ? run : count;
    if (!ReadDisk(image, layout.disk, place, bytes, piece)) return false;
    bytes += piece;
    offset += piece;
    count -= piece;
  }
  return true;
}

bool ImagePlaceOf(const ImageSource& image, const ImageLayout& layout, const ImageFile& file,
                  uint32_t offset, uint32_t count, uint64_t& place) {
  uint64_t onDisk = 0;
  uint32_t inCluster = 0;
  if (layout.disk.writeProtected || !DiskPlaceOf(file, offset, onDisk, inCluster) ||
      inCluster < count)
    return false;
  uint64_t run = 0;
  bool zeros = false;
  return MapDiskByte(image, layout.disk, onDisk, place, run, zeros) && !zeros && run >= count;
}

bool SameImageFile(const ImageFile& a, const ImageFile& b) {
  bool same = a.volume == b.volume && a.entryPlace == b.entryPlace && a.length == b.length &&
              a.clusterCount == b.clusterCount;
  for (unsigned i = 0; same && i < sizeof a.entry; ++i)
    same = a.entry[i] == b.entry[i];
  for (uint8_t i = 0; same && i < a.clusterCount; ++i)
    same = a.clusters[i] == b.clusters[i];
  return same;
}

ImageWalk StartImageWalk() {
  ImageWalk walk{};
  walk.foldersLeft = MostFoldersWalked;
  return walk;
}

WalkStep NextImageFile(const ImageSource& image, const ImageLayout& layout, ImageWalk& walk,
                       uint32_t length, ImageFile& file, ImagePath& path,
                       ImageProblem& passedOver) {
  passedOver.length = 0;
  for (;;) {
    if (!walk.started) {
      if (walk.volume >= layout.volumes.count) return WalkStep::Done;
      ImageProblem unread;
      if (!ReadFatVolume(image, layout.disk, layout.volumes.volumes[walk.volume], walk.fat,
                         unread)) {
        passedOver = Problem("volume #: ", ++walk.volume);
        Append(passedOver, unread);
        return WalkStep::PassedOver;
      }
      walk.folders[0] = StartFolder(image, layout.disk, walk.fat, RootFolder);
      walk.pathMarks[0] = WalkedPathMark{};
      GoBackTo(walk.path, walk.pathMarks[0]);
      walk.depth = 1;
      walk.started = true;
    }
    if (walk.depth == 0) {
      walk.started = false;
      ++walk.volume;
      continue;
    }
    FolderEntry entry;
    FolderStep step = NextFolderEntry(walk.folders[walk.depth - 1], entry);
    if (step != FolderStep::Entry) {
      if (step == FolderStep::Damaged) {
        passedOver = Problem("volume #, ", walk.volume + 1u);
        Append(passedOver, walk.path.shown);
        AppendText(passedOver, "\\: the folder's cluster chain is not a chain");
      }
      --walk.depth;
      if (walk.depth > 0) GoBackTo(walk.path, walk.pathMarks[walk.depth - 1]);
      ForgetLongName();
      if (step == FolderStep::Damaged) return WalkStep::PassedOver;
      continue;
    }
    if (IsDotEntry(entry.bytes)) continue;
    WalkedPathMark before = MarkOf(walk.path);
    AddToPath(walk.path, entry);
    if (IsFolder(entry.bytes)) {
      if (LeadsBack(walk, entry)) {
        passedOver = Problem("volume #, ", walk.volume + 1u);
        Append(passedOver, walk.path.shown);
        AppendText(passedOver, ": the folder leads back to one it lies in");
        GoBackTo(walk.path, before);
        return WalkStep::PassedOver;
      }
      if (walk.depth < MostFolderDepth && walk.foldersLeft > 0 && walk.path.shown.length < 255 &&
          walk.path.shortNames.length < 255) {
        --walk.foldersLeft;
        walk.pathMarks[walk.depth] = MarkOf(walk.path);
        walk.folders[walk.depth++] =
            StartFolder(image, layout.disk, walk.fat, FirstCluster(walk.fat, entry.bytes));
      } else {
        GoBackTo(walk.path, before);
      }
      continue;
    }
    path = walk.path.shown;
    walk.foundShortNames = walk.path.shortNames;
    GoBackTo(walk.path, before);
    if (EntryLength(entry.bytes) != length) continue;
    file.volume = static_cast<uint8_t>(walk.volume + 1);
    file.fat = walk.fat;
    TakeEntry(file, entry);
    ImageProblem damaged;
    if (FollowChain(image, layout.disk, file, length, damaged)) return WalkStep::File;
    passedOver = Problem("volume #, ", walk.volume + 1u);
    Append(passedOver, path);
    AppendText(passedOver, ": ");
    Append(passedOver, damaged);
    return WalkStep::PassedOver;
  }
}
