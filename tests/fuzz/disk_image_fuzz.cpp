// The disk-image layer on any image: its container, its partition tables
// and its FAT volumes read, a file looked up by a path on a volume (or on
// any), its chain followed, its bytes read and the place of its bytes told,
// and every file of the image walked.
//
// The image is given in pieces over zeros, so that a small input can stand
// for a big disk (the input's form: DiskImageInput, sparse_image.hpp): the
// path (an index into Paths, or a text), the volume, how the length is
// chosen, the image's size, the pieces. tests/fuzz/make_disk_image_seeds.py
// makes the seeds from images that mkfs.fat, mtools, sfdisk and qemu-img
// write; what the fuzzer found is kept in tests/fuzz/found/disk_image, and
// tests/unit/disk_image_test.cpp checks it again.
//
// Its own oracles, each an abort with what broke: no read outside the image
// (the source refuses it); at most MostReadsACall reads for any one call;
// a found file's chain of the clusters its length needs, none twice, each
// lying inside its volume, and its bytes where ImagePlaceOf says they lie;
// that place and the 43 bytes after it inside the image; the walk ending
// within MostWalkSteps steps, each file of the length with such a chain, and
// no step taken on a path that passes twice through one folder's entry
// (FAT's folders are a tree: such a path goes round a loop).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk_image/disk_image.hpp"
#include "fuzz/fuzz_support.hpp"
#include "sparse_image.hpp"

namespace {

// More than any image the tools make needs for one call by far, and fewer
// than an image that makes the layer loop or read without end would take.
constexpr unsigned long MostReadsACall = 200000;
constexpr unsigned long MostWalkSteps = 1000000;

const char* const Paths[] = {
    "\\KAV.EXE",
    "KAV.EXE",
    "/TOOLS/KAV.EXE",
    "\\BIN\\KAV.EXE",
    "\\UTIL\\KAV.EXE",
    "/Tree Tools/KAV.EXE",
    "\\Program Files\\Tree Tools\\KAV.EXE",
    "\\TOOLS\\..\\KAV.EXE",
    "\\DATA\\NOTES.TXT",
    "README.TXT",
    "\\A folder with a long name\\Deeper still\\KAV.EXE",
    "kav.exe",
};

// A call's reads, within the image and within the bound.
void CheckReads(const SparseImage& image) {
  if (image.outside) Broken("a read outside the image");
  if (image.tooMany) Broken("more reads for one call than any image needs");
  image.startCounting();
}

// The bytes as the image holds them, read apart from the layer.
std::vector<unsigned char> BytesAt(const SparseImage& image, uint64_t place, uint32_t count) {
  std::vector<unsigned char> bytes(count);
  SparseImage::Read(&image, place, bytes.data(), count);
  return bytes;
}

// A file the layer found: the chain its length needs, each cluster once
// and inside the volume, its bytes where the layer says they lie.
void CheckFile(const SparseImage& image, const ImageSource& source, const ImageLayout& layout,
               const ImageFile& file, uint32_t length) {
  if (file.volume == 0 || file.volume > layout.volumes.count) Broken("a file on no volume");
  const FatVolume& fat = file.fat;
  const VolumePlace& place = layout.volumes.volumes[file.volume - 1];
  if (fat.place.start != place.start || fat.place.length != place.length)
    Broken("a file's volume is not where the table put it");
  if (file.length != length) return;
  uint64_t needed = (uint64_t{length} + fat.clusterSize - 1) / fat.clusterSize;
  if (file.clusterCount != needed) Broken("a chain of other than the clusters the length needs");
  for (uint8_t i = 0; i < file.clusterCount; ++i) {
    uint32_t cluster = file.clusters[i];
    if (cluster < 2 || cluster - 2 >= fat.clusterCount) Broken("a cluster outside the volume");
    uint64_t start = ClusterStart(fat, cluster);
    if (start < place.start || !Inside(start - place.start, fat.clusterSize, place.length))
      Broken("a cluster's bytes outside the volume");
    for (uint8_t j = 0; j < i; ++j) {
      if (file.clusters[j] == cluster) Broken("a cluster twice in a chain");
    }
  }
  // The file's bytes at each cluster's start and at the block, through the
  // chain and at the place the layer tells.
  CheckReads(image);
  for (uint64_t i = 0; i <= needed; ++i) {
    uint32_t offset = i < needed ? static_cast<uint32_t>(i * fat.clusterSize) : 11519;
    if (offset >= length) continue;
    uint32_t rest = fat.clusterSize - offset % fat.clusterSize;
    uint32_t count = rest < 43 ? rest : 43;
    if (count > length - offset) count = length - offset;
    unsigned char read[43];
    bool readable = ReadImageFile(source, layout, file, offset, read, count);
    CheckReads(image);
    uint64_t at = 0;
    bool placed = ImagePlaceOf(source, layout, file, offset, count, at);
    CheckReads(image);
    if (!placed) continue;
    if (!Inside(at, count, image.size)) Broken("a place outside the image");
    if (offset == 11519 && !Inside(at, 43, image.size)) Broken("the block's place outside the image");
    if (!readable) Broken("a file whose bytes have a place but cannot be read");
    if (std::memcmp(read, BytesAt(image, at, count).data(), count) != 0)
      Broken("a file's bytes are not at the place the layer tells");
  }
  uint64_t block = 0;
  if (ImagePlaceOf(source, layout, file, 11519, 43, block) && !Inside(block, 43, image.size))
    Broken("the block's place outside the image");
  CheckReads(image);
}

// The folders the walk is in, each reader just past the entry of the folder
// it went down into: two at one place are one entry taken twice.
void CheckWalkedPath(const ImageWalk& walk) {
  for (uint8_t i = 0; i < walk.depth; ++i) {
    for (uint8_t j = 0; j < i; ++j) {
      if (!walk.folders[i].done && !walk.folders[j].done && walk.folders[i].at == walk.folders[j].at)
        Broken("a walk round a folder that lies in itself");
    }
  }
}

EndCount Images{"images"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DiskImageInput input;
  input = DiskImageInput{};
  if (!DecodeDiskImageInput(data, size, input)) return 0;
  std::string path =
      input.pathGiven ? input.path : Paths[input.pathIndex % (sizeof Paths / sizeof Paths[0])];
  uint8_t volume = input.volume;
  uint32_t length = input.length;
  SparseImage& image = input.image;
  image.mostReads = MostReadsACall;
  ++Images.count;
  ImageSource source = image.source();

  static ImageLayout layout;
  ImageProblem problem{};
  bool read = ReadImageLayout(source, layout, problem);
  CheckReads(image);
  if (!read) {
    if (problem.length == 0) Broken("an image refused with no reason");
    return 0;
  }
  if (layout.volumes.count > MostVolumes) Broken("more volumes than the list holds");
  for (uint8_t i = 0; i < layout.volumes.count; ++i) {
    const VolumePlace& place = layout.volumes.volumes[i];
    if (!Inside(place.start, place.length, layout.disk.length)) Broken("a volume beyond its disk");
  }

  static ImageFile file;
  const auto* pathBytes = reinterpret_cast<const unsigned char*>(path.data());
  uint8_t pathLength = static_cast<uint8_t>(path.size());
  ImageLookup found = FindImageFile(source, layout, pathBytes, pathLength, volume, length, file,
                                    problem);
  CheckReads(image);
  if (found == ImageLookup::Found && input.lengthChoice == 1 && file.length != length) {
    length = file.length;
    found = FindImageFile(source, layout, pathBytes, pathLength, volume, length, file, problem);
    CheckReads(image);
  }
  if (found == ImageLookup::Found) CheckFile(image, source, layout, file, length);
  if (found != ImageLookup::Found && found != ImageLookup::NotFound && problem.length == 0)
    Broken("a lookup refused with no reason");

  static ImageWalk walk;
  walk = StartImageWalk();
  ImagePath walked{};
  for (unsigned long steps = 0;; ++steps) {
    if (steps > MostWalkSteps) Broken("a walk that does not end");
    WalkStep step = NextImageFile(source, layout, walk, length, file, walked, problem);
    CheckReads(image);
    if (step == WalkStep::Done) break;
    CheckWalkedPath(walk);
    if (step == WalkStep::PassedOver) {
      if (problem.length == 0) Broken("something passed over with no reason");
      continue;
    }
    if (walked.length == 0 || walked.text[0] != '\\') Broken("a walked file with no path");
    CheckFile(image, source, layout, file, length);
  }
  return 0;
}
