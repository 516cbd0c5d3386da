// The disk-image layer on tables of small images: volumes, tables and
// containers made at test time by mkfs.fat, mtools, sfdisk and qemu-img (in a
// folder of their own, skipped where the tools are missing), and others laid
// out by hand from the formats' documented layouts (tests/e2e/images/
// FORMATS.md), for what the tools will not make: names of every kind,
// damaged chains and folders, tables that point outside or loop, headers
// that do not fit. What each case expects comes from the formats and the
// tools (mdir, mshowfat, minfo, fsck.fat, sfdisk, iconv), never from the
// layer; every read the layer makes is checked to lie inside the image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "fat_image.hpp"
#include "sparse_image.hpp"
#include "test_support.hpp"

namespace {

// --- images in memory --------------------------------------------------------

SparseImage ImageOf(const Bytes& bytes) {
  SparseImage image;
  image.put(0, bytes);
  return image;
}

const unsigned char* Text(const std::string& path) {
  return reinterpret_cast<const unsigned char*>(path.data());
}

struct Looked {
  ImageLookup lookup;
  ImageFile file;
  ImageProblem problem;
};

bool ReadLayout(const SparseImage& image, ImageLayout& layout, ImageProblem& problem) {
  problem = ImageProblem{};
  return ReadImageLayout(image.source(), layout, problem);
}

Looked Look(const SparseImage& image, const ImageLayout& layout, const std::string& path,
            uint8_t volume = 0, uint32_t length = 12272) {
  Looked looked{};
  looked.lookup = FindImageFile(image.source(), layout, Text(path),
                                static_cast<uint8_t>(path.size()), volume, length, looked.file,
                                looked.problem);
  return looked;
}

Bytes FileBytes(const SparseImage& image, const ImageLayout& layout, const ImageFile& file) {
  Bytes bytes(file.length);
  if (!ReadImageFile(image.source(), layout, file, 0, bytes.data(), file.length)) return {};
  return bytes;
}

// What a walk hands back: each file's path, and what it passed over.
struct Walked {
  std::vector<std::string> files;
  unsigned passedOver = 0;
  bool ended = false;
};

Walked Walk(const SparseImage& image, const ImageLayout& layout, uint32_t length,
            unsigned mostSteps = 1000) {
  Walked walked;
  static ImageWalk walk;
  walk = StartImageWalk();
  ImageFile file{};
  ImagePath path{};
  ImageProblem problem{};
  for (unsigned step = 0; step < mostSteps; ++step) {
    WalkStep taken = NextImageFile(image.source(), layout, walk, length, file, path, problem);
    if (taken == WalkStep::Done) {
      walked.ended = true;
      break;
    }
    if (taken == WalkStep::PassedOver) {
      ++walked.passedOver;
    } else {
      walked.files.emplace_back(reinterpret_cast<const char*>(path.text), path.length);
    }
  }
  return walked;
}

// --- the tools ------------------------------------------------------------------

// A folder of its own for the tools, run as the e2e images run them: in UTC,
// with no mtools configuration of the machine's.
class Tools {
 public:
  Tools() {
    char name[] = "/tmp/disk_image_test.XXXXXX";
    folder_ = mkdtemp(name) ? name : "";
  }
  ~Tools() {
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  static bool Have(std::initializer_list<const char*> commands) {
    for (const char* command : commands) {
      std::string look = std::string("command -v ") + command + " > /dev/null 2>&1";
      if (std::system(look.c_str()) != 0) return false;
    }
    return true;
  }
  // The command's standard output; a command that fails ends the test.
  std::string run(const std::string& command) const {
    std::string line = "cd '" + folder_ +
                       "' && TZ=UTC LC_ALL=C MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 " + command +
                       " 2>&1";
    FILE* pipe = popen(line.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t got = 0;
    while (pipe && (got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
      out.append(buffer, got);
    int status = pipe ? pclose(pipe) : -1;
    if (status != 0) ADD_FAILURE() << command << " failed:\n" << out;
    return out;
  }
  void write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(folder_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  Bytes read(const std::string& name) const {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string folder_;
};

// The clusters of a file as mshowfat shows them: "<2-25>", "<30><32-40>".
std::vector<uint32_t> ChainByMshowfat(const Tools& tools, const std::string& image,
                                      const std::string& path) {
  std::string shown = tools.run("mshowfat -i " + image + " '::" + path + "'");
  std::vector<uint32_t> clusters;
  std::regex run("<(\\d+)(?:-(\\d+))?>");
  for (auto it = std::sregex_iterator(shown.begin(), shown.end(), run);
       it != std::sregex_iterator(); ++it) {
    uint32_t first = static_cast<uint32_t>(std::stoul((*it)[1]));
    uint32_t last = (*it)[2].matched ? static_cast<uint32_t>(std::stoul((*it)[2])) : first;
    for (uint32_t c = first; c <= last; ++c)
      clusters.push_back(c);
  }
  return clusters;
}

// Where the data area begins, and a cluster's size, from minfo's fields: the
// reserved sectors, the FATs and the root folder before it.
struct DataArea {
  uint64_t start;
  uint32_t clusterSize;
};

DataArea DataAreaByMinfo(const Tools& tools, const std::string& image) {
  std::string info = tools.run("minfo -i " + image + " ::");
  auto number = [&](const char* pattern) -> uint64_t {
    std::smatch found;
    return std::regex_search(info, found, std::regex(pattern)) ? std::stoull(found[1]) : 0;
  };
  uint64_t size = number("sector size: (\\d+) bytes");
  uint64_t fatSectors = number("sectors per fat: (\\d+)");
  if (fatSectors == 0) fatSectors = number("Big fatlen=(\\d+)");
  uint64_t root = (number("max available root directory slots: (\\d+)") * 32 + size - 1) / size;
  uint64_t start = (number("reserved \\(boot\\) sectors: (\\d+)") + number("fats: (\\d+)") * fatSectors + root) * size;
  return {start, static_cast<uint32_t>(size * number("cluster size: (\\d+) sectors"))};
}

// The 8.3 names mdir shows for the entries of a folder, by their long names.
std::string ShortNameByMdir(const Tools& tools, const std::string& image,
                            const std::string& folder, const std::string& longName) {
  std::string listing = tools.run("mdir -i " + image + " '::" + folder + "'");
  std::regex line("^(\\S+) +(\\S*) +(?:<DIR>|\\d+) +\\S+ +\\S+ +(.*)$");
  std::istringstream lines(listing);
  for (std::string each; std::getline(lines, each);) {
    std::smatch found;
    if (std::regex_match(each, found, line) && found[3] == longName)
      return found[2].length() ? found[1].str() + "." + found[2].str() : found[1].str();
  }
  return "";
}

// --- volumes the tools make -----------------------------------------------------

struct ToolVolume {
  const char* name;
  const char* mkfs;  // after mkfs.fat
  unsigned kib;
};

const ToolVolume ToolVolumes[] = {
    {"FAT12, 512-byte sectors", "-F 12 -S 512 -s 1", 360},
    {"FAT16, 1,024-byte sectors", "-F 16 -S 1024 -s 1", 8192},
    {"FAT32, 512-byte sectors", "-F 32 -S 512 -s 1", 34000},
};

const Bytes Notes = {'n', 'o', 't', 'e', 's', '\r', '\n'};

// Each volume holds the same files: the target twice (at the root of a
// folder of 8.3 name and of one of long name), text files of long names, a
// folder in a folder, and a file copied in and deleted again by mdel.
void FillVolume(const Tools& tools) {
  tools.write("kav", MadeUpTarget());
  tools.write("notes", Notes);
  tools.run("mmd -i img ::/TOOLS ::/TOOLS/SUB '::/Tree Tools'");
  tools.run("mcopy -i img kav ::/TOOLS/KAV.EXE");
  tools.run("mcopy -i img kav '::/Tree Tools/KAV.EXE'");
  tools.run("mcopy -i img notes ::/README.TXT");
  tools.run("mcopy -i img notes '::/Read me first.txt'");
  tools.run("mcopy -i img notes '::/Tree Tools/Notes for you.txt'");
  tools.run("mcopy -i img notes ::/TOOLS/SUB/DEEP.TXT");
  tools.run("mcopy -i img notes ::/DELETED.TXT");
  tools.run("mdel -i img ::/DELETED.TXT");
}

struct Lookup {
  std::string path;
  const char* file;  // the file it names, as mtools names it; null: none
};

TEST(DiskImage, LookupsFindTheFilesMtoolsPutOnEachKindOfVolume) {
  if (!Tools::Have({"mkfs.fat", "mmd", "mcopy", "mdel", "mdir", "minfo", "mshowfat"}))
    GTEST_SKIP() << "mkfs.fat or mtools missing (dosfstools, mtools)";
  for (const ToolVolume& v : ToolVolumes) {
    Tools tools;
    tools.run(std::string("mkfs.fat -C ") + v.mkfs + " -n KAVDISK --invariant -i 1994CAFE img " +
              std::to_string(v.kib));
    FillVolume(tools);
    std::string tree = ShortNameByMdir(tools, "img", "/", "Tree Tools");
    std::string notes = ShortNameByMdir(tools, "img", "/Tree Tools", "Notes for you.txt");
    ASSERT_FALSE(tree.empty() || notes.empty()) << v.name;
    const Lookup lookups[] = {
        {"\\TOOLS\\KAV.EXE", "/TOOLS/KAV.EXE"},
        {"TOOLS\\KAV.EXE", "/TOOLS/KAV.EXE"},
        {"tools/kav.exe", "/TOOLS/KAV.EXE"},
        {"//TOOLS\\/KAV.EXE//", "/TOOLS/KAV.EXE"},
        {"\\Tree Tools\\KAV.EXE", "/Tree Tools/KAV.EXE"},
        {"/TREE TOOLS/kav.exe", "/Tree Tools/KAV.EXE"},
        {"\\" + tree + "\\KAV.EXE", "/Tree Tools/KAV.EXE"},
        {"\\Tree Tools\\Notes for you.txt", "/Tree Tools/Notes for you.txt"},
        {"\\" + tree + "\\" + notes, "/Tree Tools/Notes for you.txt"},
        {"\\read ME FIRST.TXT", "/Read me first.txt"},
        {"\\TOOLS\\..\\README.TXT", "/README.TXT"},
        {"\\TOOLS\\SUB\\..\\KAV.EXE", "/TOOLS/KAV.EXE"},
        {"\\TOOLS\\.\\SUB\\DEEP.TXT", "/TOOLS/SUB/DEEP.TXT"},
        {"\\TOOLS\\SUB\\..\\..\\Tree Tools\\KAV.EXE", "/Tree Tools/KAV.EXE"},
        {"\\DELETED.TXT", nullptr},
        {"\\TOOLS", nullptr},
        {"\\TOOLS\\", nullptr},
        {"\\README.TXT\\KAV.EXE", nullptr},
        {"\\", nullptr},
        {"\\KAV.EXE", nullptr},
        {"\\Tree Tool\\KAV.EXE", nullptr},
        {"\\TOOLS\\KAV.EX", nullptr},
        {"\\..\\README.TXT", nullptr},
    };
    SparseImage image = ImageOf(tools.read("img"));
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << v.name;
    DataArea data = DataAreaByMinfo(tools, "img");
    for (const Lookup& l : lookups) {
      std::string what = std::string(v.name) + ": " + l.path;
      Looked kav = Look(image, layout, l.path);
      Looked any = Look(image, layout, l.path, 0, 7);
      if (l.file == nullptr) {
        EXPECT_EQ(kav.lookup, ImageLookup::NotFound) << what;
        continue;
      }
      bool target = std::string(l.file).find("KAV.EXE") != std::string::npos;
      const Looked& found = target ? kav : any;
      ASSERT_EQ(found.lookup, ImageLookup::Found) << what;
      EXPECT_EQ(found.file.volume, 1) << what;
      EXPECT_EQ(FileBytes(image, layout, found.file), target ? MadeUpTarget() : Notes) << what;
      std::vector<uint32_t> chain(found.file.clusters, found.file.clusters + found.file.clusterCount);
      EXPECT_EQ(chain, ChainByMshowfat(tools, "img", l.file)) << what;
      if (!target) continue;
      // The block where minfo's data area and mshowfat's chain put it.
      uint64_t place = 0;
      ASSERT_TRUE(ImagePlaceOf(image.source(), layout, found.file, 11519, 43, place)) << what;
      EXPECT_EQ(place, data.start + uint64_t{chain[11519 / data.clusterSize] - 2} * data.clusterSize +
                           11519 % data.clusterSize)
          << what;
    }
    // The walk: each file of the length once, with its long names.
    Walked kavs = Walk(image, layout, 12272);
    EXPECT_TRUE(kavs.ended) << v.name;
    EXPECT_EQ(std::set<std::string>(kavs.files.begin(), kavs.files.end()),
              (std::set<std::string>{"\\TOOLS\\KAV.EXE", "\\Tree Tools\\KAV.EXE"}))
        << v.name;
    EXPECT_EQ(kavs.files.size(), 2u) << v.name;
    Walked texts = Walk(image, layout, 7);
    EXPECT_EQ(std::set<std::string>(texts.files.begin(), texts.files.end()),
              (std::set<std::string>{"\\README.TXT", "\\Read me first.txt",
                                     "\\Tree Tools\\Notes for you.txt", "\\TOOLS\\SUB\\DEEP.TXT"}))
        << v.name;
    EXPECT_EQ(kavs.passedOver + texts.passedOver, 0u) << v.name;
    EXPECT_FALSE(image.outside) << v.name;
  }
}

// The FAT type is that of the count of clusters (fatgen103): FAT16 holds at
// most 65,524, FAT32 at least 65,525. mkfs.fat makes a volume of each count
// (of one head and one sector a track, so that it rounds no size off), and
// fsck.fat counts them.
TEST(DiskImage, AVolumeIsFat16UpTo65524ClustersAndFat32From65525) {
  if (!Tools::Have({"mkfs.fat", "fsck.fat", "mcopy", "minfo", "mshowfat"}))
    GTEST_SKIP() << "mkfs.fat or mtools missing (dosfstools, mtools)";
  struct CountCase {
    unsigned bits;
    uint32_t sectors;
    uint32_t clusters;
  };
  for (CountCase c : {CountCase{16, 66069, 65524}, CountCase{32, 66581, 65525}}) {
    std::string what = "FAT" + std::to_string(c.bits) + " of " + std::to_string(c.clusters);
    Tools tools;
    tools.run("truncate -s " + std::to_string(uint64_t{c.sectors} * 512) + " img && mkfs.fat -F " +
              std::to_string(c.bits) + " -S 512 -s 1 -g 1/1 --invariant -i 1994CAFE img");
    std::string checked = tools.run("fsck.fat -n -v img");
    ASSERT_NE(checked.find(std::to_string(c.bits) + " bit entries"), std::string::npos) << checked;
    ASSERT_NE(checked.find(" " + std::to_string(c.clusters) + " data clusters"), std::string::npos)
        << checked;
    tools.write("kav", MadeUpTarget());
    tools.run("mcopy -i img kav ::/KAV.EXE");
    SparseImage image = ImageOf(tools.read("img"));
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << what;
    Looked kav = Look(image, layout, "\\KAV.EXE");
    ASSERT_EQ(kav.lookup, ImageLookup::Found) << what;
    EXPECT_EQ(kav.file.fat.bits, c.bits) << what;
    EXPECT_EQ(FileBytes(image, layout, kav.file), MadeUpTarget()) << what;
    std::vector<uint32_t> chain(kav.file.clusters, kav.file.clusters + kav.file.clusterCount);
    EXPECT_EQ(chain, ChainByMshowfat(tools, "img", "/KAV.EXE")) << what;
    DataArea data = DataAreaByMinfo(tools, "img");
    uint64_t place = 0;
    ASSERT_TRUE(ImagePlaceOf(image.source(), layout, kav.file, 11519, 43, place)) << what;
    EXPECT_EQ(place, data.start + uint64_t{chain[11519 / data.clusterSize] - 2} * data.clusterSize +
                         11519 % data.clusterSize)
        << what;
  }
}

// --- names, laid out by hand ----------------------------------------------------

// A FAT12 volume of 64 KiB: 512-byte sectors and clusters, 64 root entries.
HandLaidFat SmallVolume() {
  FatGeometry geometry;
  geometry.totalSectors = 128;
  return HandLaidFat(geometry);
}

// A BPB whose sizes are none a FAT volume has (fatgen103: 512, 1,024, 2,048
// or 4,096 bytes a sector; a power of two sectors a cluster; reserved
// sectors, FATs, total sectors (at 13h or 20h) and sectors a FAT (16h or
// 24h) never 0; media F0h or F8h..FFh) is no BPB: the disk holds no volume.
TEST(DiskImage, ABootSectorWhoseBpbNoVolumeHasIsNoVolume) {
  struct BpbCase {
    const char* name;
    unsigned at;
    unsigned size;
    uint32_t value;
  };
  const BpbCase cases[] = {
      {"sound", 0, 0, 0},
      {"0 bytes a sector", 0x0B, 2, 0},
      {"256 bytes a sector", 0x0B, 2, 256},
      {"4,095 bytes a sector", 0x0B, 2, 4095},
      {"0 sectors a cluster", 0x0D, 1, 0},
      {"3 sectors a cluster", 0x0D, 1, 3},
      {"no reserved sector", 0x0E, 2, 0},
      {"no FAT", 0x10, 1, 0},
      {"0 sectors in all", 0x13, 2, 0},  // and 0 at 20h
      {"0 sectors a FAT", 0x16, 2, 0},   // and 0 at 24h
      {"media EFh", 0x15, 1, 0xEF},
  };
  for (const BpbCase& c : cases) {
    HandLaidFat volume = SmallVolume();
    volume.addFile(0, "KAV.EXE", MadeUpTarget());
    ASSERT_EQ(volume.bytes[0x20] | volume.bytes[0x24], 0) << c.name;
    for (unsigned i = 0; i < c.size; ++i)
      volume.bytes[c.at + i] = static_cast<unsigned char>(c.value >> (8 * i));
    SparseImage image = ImageOf(volume.bytes);
    static ImageLayout layout;
    ImageProblem problem;
    bool sound = c.size == 0;
    EXPECT_EQ(ReadLayout(image, layout, problem), sound) << c.name;
    EXPECT_FALSE(image.outside) << c.name;
    if (sound) {
      EXPECT_EQ(Look(image, layout, "\\KAV.EXE").lookup, ImageLookup::Found);
      continue;
    }
    std::string told(reinterpret_cast<const char*>(problem.text), problem.length);
    EXPECT_EQ(told.rfind("not a FAT volume", 0), 0u) << c.name << ": " << told;
  }
}

struct NameCase {
  const char* name;
  std::string entryName;  // the 11 bytes of the short entry
  bool deleted;           // its first byte E5h, as a deletion leaves it
  std::string path;
  bool found;
};

TEST(DiskImage, ShortNamesAreMatchedByTheRulesOfTheirBytes) {
  // 83h 61h and 83h 41h are two characters of Shift JIS (iconv says which):
  // a trail byte is no ASCII letter, and folding its case makes the other.
  ASSERT_EQ(IconvText("\x83\x61", "SHIFT_JIS"), "\xE3\x83\x82");  // U+30C2
  ASSERT_EQ(IconvText("\x83\x41", "SHIFT_JIS"), "\xE3\x82\xA2");  // U+30A2
  const NameCase cases[] = {
      {"8.3", "KAV     EXE", false, "\\KAV.EXE", true},
      {"8.3 in lower case", "KAV     EXE", false, "\\kav.exe", true},
      {"no extension", "KAV        ", false, "\\KAV", true},
      {"no extension, asked with a dot", "KAV        ", false, "\\KAV.", false},
      {"a blank inside", "A B     TXT", false, "\\A B.TXT", true},
      {"Shift JIS, trail byte 61h", "\x83\x61      TXT", false, "\\\x83\x61.txt", true},
      {"Shift JIS, trail byte 61h asked as 41h", "\x83\x61      TXT", false, "\\\x83\x41.TXT",
       false},
      {"Shift JIS, trail byte 41h asked as 61h", "\x83\x41      TXT", false, "\\\x83\x61.TXT",
       false},
      {"Shift JIS then an ASCII letter", "\x83\x61" "a     TXT", false, "\\\x83\x61" "A.TXT",
       true},
      {"E5h first, stored as 05h", "\x05" "ABC    TXT", false, "\\\xE5" "ABC.TXT", true},
      {"E5h first, asked as 05h", "\x05" "ABC    TXT", false, "\\\x05" "ABC.TXT", false},
      {"a deleted entry", "KAV     EXE", true, "\\KAV.EXE", false},
      {"a deleted entry, asked with E5h", "KAV     EXE", true, "\\\xE5" "AV.EXE", false},
  };
  for (const NameCase& c : cases) {
    HandLaidFat volume = SmallVolume();
    std::string entry = c.entryName;
    if (c.deleted) entry[0] = '\xE5';
    volume.addFileNamed(0, entry, Notes);
    SparseImage image = ImageOf(volume.bytes);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << c.name;
    Looked looked = Look(image, layout, c.path, 0, 7);
    EXPECT_EQ(looked.lookup, c.found ? ImageLookup::Found : ImageLookup::NotFound) << c.name;
    if (c.found) {
      EXPECT_EQ(FileBytes(image, layout, looked.file), Notes) << c.name;
    }
  }
}

TEST(DiskImage, ADeletedEntryAndALongNameOfAnotherEntryAreNotTheFile) {
  HandLaidFat volume = SmallVolume();
  const Bytes old(100, 0x4F);
  volume.addFileNamed(0, "\xE5" "AV     EXE", old);  // KAV.EXE, deleted
  // A long name whose checksum is that of another 8.3 name.
  volume.addLongName(0, u"Kept notes.txt", "KEPTNO~1TXT");
  volume.addFileNamed(0, "OTHER   TXT", Notes);
  std::vector<uint32_t> kept = volume.addFile(0, "KAV.EXE", MadeUpTarget());
  SparseImage image = ImageOf(volume.bytes);
  static ImageLayout layout;
  ImageProblem problem;
  ASSERT_TRUE(ReadLayout(image, layout, problem));
  Looked kav = Look(image, layout, "\\KAV.EXE");
  ASSERT_EQ(kav.lookup, ImageLookup::Found);
  EXPECT_EQ(kav.file.clusters[0], kept[0]);
  EXPECT_EQ(FileBytes(image, layout, kav.file), MadeUpTarget());
  EXPECT_EQ(Look(image, layout, "\\Kept notes.txt", 0, 7).lookup, ImageLookup::NotFound);
  EXPECT_EQ(Look(image, layout, "\\OTHER.TXT", 0, 7).lookup, ImageLookup::Found);
  EXPECT_EQ(Walk(image, layout, 12272).files, std::vector<std::string>{"\\KAV.EXE"});
}

// A deleted entry among a long name's entries ends the name: the pieces
// after it are no part of one, though their checksum is the short entry's
// (fatgen103: a long name's entries stand together, last piece first, each
// numbered). Here 0x42, a deleted entry, and 0x01 before TREELI~1.TXT.
TEST(DiskImage, ALongNameBrokenByADeletedEntryIsNoName) {
  HandLaidFat volume = SmallVolume();
  const std::string shortName = "TREELI~1TXT";
  volume.addLongName(0, u"Tree lines guide.txt", shortName);  // two pieces: 42h, 01h
  volume.addLongName(0, u"Tree lines guide.txt", shortName);  // and again
  volume.addFileNamed(0, shortName, Notes);
  std::vector<size_t> pieces;
  for (size_t at = 0; at + 32 <= volume.bytes.size(); at += 32) {
    if (volume.bytes[at + 11] == 0x0F && (volume.bytes[at] == 0x42 || volume.bytes[at] == 0x01))
      pieces.push_back(at);
  }
  ASSERT_EQ(pieces.size(), 4u);
  volume.bytes[pieces[1]] = 0xE5;  // the first 01h, and the second 42h: deleted
  volume.bytes[pieces[2]] = 0xE5;
  SparseImage image = ImageOf(volume.bytes);
  static ImageLayout layout;
  ImageProblem problem;
  ASSERT_TRUE(ReadLayout(image, layout, problem));
  EXPECT_EQ(Walk(image, layout, static_cast<uint32_t>(Notes.size())).files,
            std::vector<std::string>{"\\TREELI~1.TXT"});
  EXPECT_EQ(Look(image, layout, "\\Tree lines gu", 0, 7).lookup, ImageLookup::NotFound);
  EXPECT_EQ(Look(image, layout, "\\TREELI~1.TXT", 0, 7).lookup, ImageLookup::Found);
}

// A long name is UTF-16; the walk gives it in UTF-8 where it is text, and
// the 8.3 name where it is not: where a surrogate (D800h..DFFFh) stands
// without its pair, which iconv, too, finds no UTF-8 for. Units on each
// side of the surrogates' bounds:
TEST(DiskImage, AWalkGivesALongNameWhereItIsTextAndThe83NameWhereNot) {
  ASSERT_EQ(IconvText(std::string("Z\0", 2), "UTF-16LE"), "Z");
  const std::vector<std::vector<char16_t>> units = {
      {0xD7FF}, {0xD800}, {0xDBFF}, {0xDC00}, {0xDFFF}, {0xE000},  // alone
      {0xD800, 0xDC00}, {0xDBFF, 0xDFFF}, {0xDC00, 0xD800},      // two
  };
  for (const std::vector<char16_t>& middle : units) {
    std::u16string name = u"Z";
    name.append(middle.begin(), middle.end());
    name += u" notes.txt";
    std::string utf16le, what;
    for (char16_t unit : name) {
      utf16le += static_cast<char>(unit & 0xFF);
      utf16le += static_cast<char>(unit >> 8);
    }
    for (char16_t unit : middle)
      what += std::to_string(unit) + " ";
    std::string utf8 = IconvText(utf16le, "UTF-16LE");
    HandLaidFat volume = SmallVolume();
    volume.addLongName(0, name, "ZNOTES~1TXT");
    volume.addFileNamed(0, "ZNOTES~1TXT", Notes);
    SparseImage image = ImageOf(volume.bytes);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << what;
    Walked walked = Walk(image, layout, 7);
    EXPECT_EQ(walked.files, std::vector<std::string>{"\\" + (utf8.empty() ? "ZNOTES~1.TXT" : utf8)})
        << what;
    EXPECT_EQ(Look(image, layout, "\\ZNOTES~1.TXT", 0, 7).lookup, ImageLookup::Found) << what;
    if (!utf8.empty()) {
      EXPECT_EQ(Look(image, layout, "\\" + utf8, 0, 7).lookup, ImageLookup::Found) << what;
    }
  }
}

// --- chains and folders, damaged by hand --------------------------------------

struct ChainCase {
  const char* name;
  // The FAT entry of the target's cluster #link is set to `value` (from
  // the target's own clusters: -1 its first, -2 past the volume's last, -3
  // the end of a chain, -4 a free cluster).
  unsigned link;
  int value;
  ImageLookup expected;
};

TEST(DiskImage, AChainThatLoopsLeavesTheVolumeOrEndsEarlyIsNoFileOfItsLength) {
  const ChainCase cases[] = {
      {"sound", 0, 0, ImageLookup::Found},
      {"loops back to its first cluster", 20, -1, ImageLookup::Damaged},
      {"loops to itself", 5, 0, ImageLookup::Damaged},
      {"points past the volume's last cluster", 20, -2, ImageLookup::Damaged},
      {"its last cluster past the volume's last", 22, -2, ImageLookup::Damaged},
      {"points to cluster 1", 3, 1, ImageLookup::Damaged},
      {"its last cluster 1", 22, 1, ImageLookup::Damaged},
      {"ends after 11 clusters", 10, -3, ImageLookup::Damaged},
      {"points to a free cluster", 10, -4, ImageLookup::Damaged},
  };
  for (const ChainCase& c : cases) {
    HandLaidFat volume = SmallVolume();
    uint32_t tools = volume.addFolder(0, "TOOLS");
    std::vector<uint32_t> chain = volume.addFile(tools, "KAV.EXE", MadeUpTarget());
    ASSERT_EQ(chain.size(), 24u);
    if (c.value != 0 || std::string(c.name) == "loops to itself") {
      uint32_t value = c.value == -1   ? chain[0]
                       : c.value == -2 ? volume.clusterCount() + 2
                       : c.value == -3 ? volume.endOfChain()
                       : c.value == -4 ? chain.back() + 1
                       : c.value == 0  ? chain[c.link]
                                       : static_cast<uint32_t>(c.value);
      volume.setFat(chain[c.link], value);
    }
    SparseImage image = ImageOf(volume.bytes);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << c.name;
    Looked looked = Look(image, layout, "\\TOOLS\\KAV.EXE");
    EXPECT_EQ(looked.lookup, c.expected) << c.name;
    if (c.expected == ImageLookup::Found) {
      EXPECT_EQ(std::vector<uint32_t>(looked.file.clusters, looked.file.clusters + 24), chain);
      continue;
    }
    EXPECT_NE(looked.problem.length, 0) << c.name;
    // The walk passes it over, and says so.
    Walked walked = Walk(image, layout, 12272);
    EXPECT_TRUE(walked.ended && walked.files.empty() && walked.passedOver == 1) << c.name;
    EXPECT_FALSE(image.outside) << c.name;
  }
}

// A folder's entries end at its first entry of 00h (fatgen103): one whose
// chain loops is read into the loop only when its clusters are full, here of
// deleted entries.
void FillWithDeletedEntries(HandLaidFat& volume, uint32_t folder, unsigned from) {
  std::vector<unsigned char> deleted = HandLaidFat::entryBytes("\xE5" "ONE    TXT", 0x20, 0, 0);
  for (unsigned i = from; i < volume.clusterSize() / 32; ++i)
    volume.addEntry(folder, deleted.data());
}

TEST(DiskImage, AFolderWhoseChainLoopsOrLeavesTheVolumeIsDamaged) {
  struct FolderCase {
    const char* name;
    int next;   // the FAT entry of the folder's cluster: -1 itself, -2 past the last cluster
    bool more;  // the volume the first of an MBR disk, another volume right after it
  };
  for (FolderCase c : {FolderCase{"loops to itself", -1, false},
                       FolderCase{"points to cluster 1", 1, false},
                       FolderCase{"points past the volume's last cluster", -2, false},
                       FolderCase{"points past the volume's last cluster, into the next volume",
                                  -2, true}}) {
    HandLaidFat volume = SmallVolume();
    uint32_t loop = volume.addFolder(0, "LOOP");
    volume.addFileNamed(loop, "NOTES   TXT", Notes);
    FillWithDeletedEntries(volume, loop, 3);
    volume.addFile(0, "KAV.EXE", MadeUpTarget());
    uint32_t next = c.next == -1   ? loop
                    : c.next == -2 ? volume.clusterCount() + 2
                                   : static_cast<uint32_t>(c.next);
    volume.setFat(loop, next);
    // The clusters fill the volume: the one past its last is where it ends.
    ASSERT_EQ(volume.clusterStart(volume.clusterCount() + 2), volume.bytes.size());
    HandLaidFat after = SmallVolume();
    SparseImage image =
        ImageOf(c.more ? MbrDisk({volume.bytes, after.bytes}, {}, {0x01, 0x01}).bytes : volume.bytes);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << c.name;
    // A file before the damage is found; one past it never is.
    EXPECT_EQ(Look(image, layout, "\\LOOP\\NOTES.TXT", 1, 7).lookup, ImageLookup::Found) << c.name;
    EXPECT_EQ(Look(image, layout, "\\LOOP\\NONE.TXT", 1).lookup, ImageLookup::Damaged) << c.name;
    Walked walked = Walk(image, layout, 12272);
    EXPECT_TRUE(walked.ended) << c.name;
    EXPECT_EQ(walked.files, std::vector<std::string>{"\\KAV.EXE"}) << c.name;
    EXPECT_EQ(walked.passedOver, 1u) << c.name;
    EXPECT_FALSE(image.outside) << c.name;
  }
}

// A file's bytes have a place in the image only as far as its chain goes,
// and only where they lie in one run: here a chain of every other cluster.
TEST(DiskImage, AFilesBytesHaveAPlaceOnlyWithinItsChainAndOneCluster) {
  TargetDisk disk = LayTargetDisk({false, false, 1, true}, {}, "KAV.EXE", MadeUpTarget());
  SparseImage image = ImageOf(disk.bytes);
  static ImageLayout layout;
  ImageProblem problem;
  ASSERT_TRUE(ReadLayout(image, layout, problem));
  Looked kav = Look(image, layout, "\\KAV.EXE");
  ASSERT_EQ(kav.lookup, ImageLookup::Found);
  ASSERT_EQ(kav.file.clusterCount, 24);
  uint64_t place = 0;
  unsigned char byte = 0;
  // Byte 511 and 512 lie in two clusters apart; byte 12,288 in none.
  ASSERT_NE(disk.facts.clusters[1], disk.facts.clusters[0] + 512);
  EXPECT_TRUE(ImagePlaceOf(image.source(), layout, kav.file, 511, 1, place));
  EXPECT_EQ(place, disk.facts.placeOf(511));
  EXPECT_FALSE(ImagePlaceOf(image.source(), layout, kav.file, 511, 2, place));
  EXPECT_FALSE(ImagePlaceOf(image.source(), layout, kav.file, 24 * 512, 1, place));
  EXPECT_FALSE(ReadImageFile(image.source(), layout, kav.file, 24 * 512, &byte, 1));
  // A file found at another length than its own has no chain to place it
  // by, though the same record held one before (as a walk reuses it).
  ImageFile& file = kav.file;
  ASSERT_EQ(FindImageFile(image.source(), layout, Text("\\KAV.EXE"), 8, 0, 100, file, problem),
            ImageLookup::Found);
  EXPECT_FALSE(ImagePlaceOf(image.source(), layout, file, 0, 1, place));
  EXPECT_FALSE(ReadImageFile(image.source(), layout, file, 0, &byte, 1));
}

// Two lookups found the same file when they found the same entry, its
// bytes, and the same chain: each of them changed, from the first cluster
// to the last, makes another file.
TEST(DiskImage, TwoLookupsFoundTheSameFileOnlyWithTheSameEntryAndChain) {
  TargetDisk disk = LayTargetDisk({false, false, 1, true}, {}, "KAV.EXE", MadeUpTarget());
  SparseImage image = ImageOf(disk.bytes);
  static ImageLayout layout;
  ImageProblem problem;
  ASSERT_TRUE(ReadLayout(image, layout, problem));
  static Looked first, again;
  first = Look(image, layout, "\\KAV.EXE");
  again = Look(image, layout, "KAV.EXE");
  ASSERT_EQ(first.lookup, ImageLookup::Found);
  ASSERT_EQ(first.file.clusterCount, 24);
  EXPECT_TRUE(SameImageFile(first.file, again.file));
  struct Change {
    const char* name;
    void (*make)(ImageFile&);
  };
  const Change changes[] = {
      {"another volume", [](ImageFile& f) { f.volume = 2; }},
      {"another entry", [](ImageFile& f) { f.entryPlace += 32; }},
      {"another length", [](ImageFile& f) { f.length -= 1; }},
      {"a byte of its entry", [](ImageFile& f) { f.entry[22] ^= 1; }},  // its time
      {"a chain one cluster shorter", [](ImageFile& f) { --f.clusterCount; }},
      {"another first cluster", [](ImageFile& f) { f.clusters[0] += 1; }},
      {"another last cluster", [](ImageFile& f) { f.clusters[23] += 1; }},
  };
  for (const Change& c : changes) {
    static ImageFile changed;
    changed = again.file;
    c.make(changed);
    EXPECT_FALSE(SameImageFile(first.file, changed)) << c.name;
    EXPECT_FALSE(SameImageFile(changed, first.file)) << c.name;
  }
}

// A folder holds at most 65,536 entries (fatgen103, "FAT Directory
// Structure"): 2 MiB of them, so a lookup reads at most that much of a
// folder before it knows the folder is damaged, whatever the volume's size.
// Here the folder's chain loops between two clusters far apart (each step
// reads a piece of the FAT and a piece of the folder anew), on a FAT16
// volume of 65,000 clusters.
TEST(DiskImage, AFolderThatLoopsIsReadNoFurtherThanAFolderCanReach) {
  FatGeometry geometry;
  geometry.rootEntries = 512;
  geometry.sectorsPerCluster = 1;
  geometry.totalSectors = 65000 + 300;
  HandLaidFat volume(geometry);
  ASSERT_EQ(volume.bits(), 16u);
  uint32_t near = volume.addFolder(0, "LOOP");
  uint32_t far = 60000;
  FillWithDeletedEntries(volume, near, 2);
  FillWithDeletedEntries(volume, far, 0);
  volume.setFat(near, far);
  volume.setFat(far, near);
  SparseImage image = ImageOf(volume.bytes);
  image.mostReads = 100000;
  static ImageLayout layout;
  ImageProblem problem;
  ASSERT_TRUE(ReadLayout(image, layout, problem));
  image.startCounting();
  Looked looked = Look(image, layout, "\\LOOP\\NONE.TXT");
  unsigned long folderClusters = 65536 * 32 / volume.clusterSize();
  EXPECT_LE(image.reads, 2 * folderClusters + 16);
  EXPECT_FALSE(image.tooMany);
  EXPECT_EQ(looked.lookup, ImageLookup::Damaged);
}

// FAT's folders are a tree: each has one parent, which its ".." names. A
// folder entry that leads back to a folder the walk is in (damage that
// fsck.fat reports) is a loop; the walk passes it over, and lists each file
// once.
TEST(DiskImage, AWalkPassesOverAFolderThatLeadsBackToOneItLiesIn) {
  struct LoopCase {
    const char* name;
    bool toParent;  // the entry leads to the folder's parent, else to the folder itself
  };
  for (LoopCase c : {LoopCase{"to itself", false}, LoopCase{"to its parent", true}}) {
    HandLaidFat volume = SmallVolume();
    uint32_t tools = volume.addFolder(0, "TOOLS");
    uint32_t sub = volume.addFolder(tools, "SUB");
    volume.addEntry(sub, HandLaidFat::entryBytes("BACK       ", 0x10, c.toParent ? tools : sub, 0)
                             .data());
    volume.addFile(sub, "KAV.EXE", MadeUpTarget());
    SparseImage image = ImageOf(volume.bytes);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem));
    Walked walked = Walk(image, layout, 12272, 300000);
    EXPECT_TRUE(walked.ended) << c.name;
    EXPECT_EQ(walked.files, std::vector<std::string>{"\\TOOLS\\SUB\\KAV.EXE"}) << c.name
        << " (listed " << walked.files.size() << " times)";
    EXPECT_GE(walked.passedOver, 1u) << c.name;
  }
}

// Whatever its folders hold, a walk ends: folders that hold themselves or
// their parent twice over, and folders cross-linked to the same clusters,
// each twice into the next, ten deep (2^10 ways down to the file).
TEST(DiskImage, AWalkEndsWhateverItsFoldersHold) {
  struct EndCase {
    const char* name;
    int kind;  // 0: itself twice; 1: its parent twice; 2: cross-linked
  };
  for (EndCase c : {EndCase{"a folder that holds itself twice", 0},
                    EndCase{"a folder that holds its parent twice", 1},
                    EndCase{"folders cross-linked, each twice into the next", 2}}) {
    HandLaidFat volume = SmallVolume();
    uint32_t tools = volume.addFolder(0, "TOOLS");
    uint32_t deepest = tools;
    if (c.kind == 2) {
      for (int level = 0; level < 10; ++level) {
        uint32_t next = volume.takeCluster();
        for (const char* name : {"A          ", "B          "})
          volume.addEntry(deepest, HandLaidFat::entryBytes(name, 0x10, next, 0).data());
        deepest = next;
      }
    } else {
      uint32_t sub = volume.addFolder(tools, "SUB");
      for (const char* name : {"BACK       ", "AGAIN      "})
        volume.addEntry(sub, HandLaidFat::entryBytes(name, 0x10, c.kind == 1 ? tools : sub, 0)
                                 .data());
      deepest = sub;
    }
    volume.addFile(deepest, "KAV.EXE", MadeUpTarget());
    SparseImage image = ImageOf(volume.bytes);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem));
    Walked walked = Walk(image, layout, 12272, 1000000);
    EXPECT_TRUE(walked.ended) << c.name << ": " << walked.files.size() << " files listed";
    EXPECT_FALSE(walked.files.empty()) << c.name;
  }
}

// A file's entry may say any length up to 4 GiB - 1; the chain such a
// length needs is longer than any file here may take, so it is never found
// whole (MostFileClusters).
TEST(DiskImage, AFileOfNearlyFourGibibytesHasNoChainOfItsLength) {
  for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFE01u, 0xFFFFFE00u, 0x80000000u}) {
    HandLaidFat volume = SmallVolume();
    std::vector<unsigned char> entry = HandLaidFat::entryBytes("BIG     BIN", 0x20, 2, length);
    volume.setFat(2, volume.endOfChain());
    volume.addEntry(0, entry.data());
    SparseImage image = ImageOf(volume.bytes);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem));
    Looked looked = Look(image, layout, "\\BIG.BIN", 0, length);
    EXPECT_EQ(looked.lookup, ImageLookup::Damaged) << length << ": a chain of "
                                                    << unsigned{looked.file.clusterCount};
  }
}

// --- partition tables -----------------------------------------------------------

void PutLe32ForTables(Bytes& bytes, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<uint64_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// sfdisk's script for the e2e images' IBM PC disk (tests/e2e/images/mbr.py):
// a primary FAT16 drive and an extended partition with two logical drives.
const char* const SfdiskScript =
    "label: dos\n"
    "unit: sectors\n"
    "\n"
    "start=2048, size=8192, type=4, bootable\n"
    "start=10240, size=14336, type=5\n"
    "start=10272, size=4064, type=1\n"
    "start=14400, size=10176, type=4\n";

TEST(DiskImage, TheVolumesOfAnMbrDiskAreWhereSfdiskPutThem) {
  if (!Tools::Have({"sfdisk", "mkfs.fat", "mcopy"})) GTEST_SKIP() << "sfdisk or mkfs.fat missing";
  Tools tools;
  tools.run("truncate -s 12M img && printf '" + std::string(SfdiskScript) +
            "' | sfdisk -q img");
  tools.write("kav", MadeUpTarget());
  // Each volume formatted at its place, sfdisk's starts in 512-byte sectors.
  const uint64_t starts[] = {2048, 10272, 14400};
  const uint64_t sizes[] = {8192, 4064, 10176};
  for (int i = 0; i < 3; ++i)
    tools.run("mkfs.fat -S 512 -s 1 -F " + std::string(i == 1 ? "12" : "16") + " --offset=" +
              std::to_string(starts[i]) + " img " + std::to_string(sizes[i] / 2));
  tools.run("mcopy -i img@@" + std::to_string(starts[1] * 512) + " kav ::/KAV.EXE");
  // sfdisk reads the same table back.
  std::string json = tools.run("sfdisk -J img");
  for (uint64_t start : starts)
    EXPECT_NE(json.find("\"start\": " + std::to_string(start) + ","), std::string::npos);
  SparseImage image = ImageOf(tools.read("img"));
  static ImageLayout layout;
  ImageProblem problem;
  ASSERT_TRUE(ReadLayout(image, layout, problem));
  ASSERT_EQ(layout.volumes.count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(layout.volumes.volumes[i].start, starts[i] * 512) << i;
    EXPECT_EQ(layout.volumes.volumes[i].length, sizes[i] * 512) << i;
  }
  Looked kav = Look(image, layout, "\\KAV.EXE");
  ASSERT_EQ(kav.lookup, ImageLookup::Found);
  EXPECT_EQ(kav.file.volume, 2);
  EXPECT_EQ(FileBytes(image, layout, kav.file), MadeUpTarget());
  EXPECT_EQ(Look(image, layout, "\\KAV.EXE", 3).lookup, ImageLookup::NotFound);
  EXPECT_EQ(Look(image, layout, "\\KAV.EXE", 4).lookup, ImageLookup::NoSuchVolume);
}

// An MBR's four entries are alike: a disk whose one partition sfdisk puts
// in any of them (its device name's number) holds that one volume, the
// first.
TEST(DiskImage, AnMbrsOnePartitionIsReadInWhicheverEntryHoldsIt) {
  if (!Tools::Have({"sfdisk", "mkfs.fat", "mcopy"})) GTEST_SKIP() << "sfdisk or mkfs.fat missing";
  for (int entry = 1; entry <= 4; ++entry) {
    Tools tools;
    tools.run("truncate -s 8M img && printf 'label: dos\\nunit: sectors\\n\\nimg" +
              std::to_string(entry) + " : start=2048, size=8192, type=6\\n' | sfdisk -q img");
    std::string dump = tools.run("sfdisk -d img");
    ASSERT_NE(dump.find("img" + std::to_string(entry) + " : start="), std::string::npos) << dump;
    tools.write("kav", MadeUpTarget());
    tools.run("mkfs.fat -S 512 -s 1 -F 16 --offset=2048 img 4096");
    tools.run("mcopy -i img@@" + std::to_string(2048 * 512) + " kav ::/KAV.EXE");
    SparseImage image = ImageOf(tools.read("img"));
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << "entry " << entry;
    ASSERT_EQ(layout.volumes.count, 1) << "entry " << entry;
    EXPECT_EQ(layout.volumes.volumes[0].start, 2048u * 512) << "entry " << entry;
    EXPECT_EQ(layout.volumes.volumes[0].length, 8192u * 512) << "entry " << entry;
    Looked kav = Look(image, layout, "\\KAV.EXE");
    ASSERT_EQ(kav.lookup, ImageLookup::Found) << "entry " << entry;
    EXPECT_EQ(kav.file.volume, 1) << "entry " << entry;
    EXPECT_EQ(FileBytes(image, layout, kav.file), MadeUpTarget()) << "entry " << entry;
  }
}

// The hand-laid MBR disk: a primary drive and two logical ones, the EBRs at
// the pieces' boundaries (fat_image.hpp); then one field changed.
struct TableCase {
  const char* name;
  uint64_t at;  // the 4 bytes changed, from the sector named
  int sector;   // 0: the MBR; 1, 2: the first and second EBR
  uint32_t value;
  bool read;
};

TEST(DiskImage, AnMbrEntryBeyondTheDiskOrAnEbrChainThatLoopsPlacesNoVolumes) {
  auto disk = [] {
    HandLaidFat a = SmallVolume();
    HandLaidFat b = SmallVolume();
    HandLaidFat c = SmallVolume();
    c.addFile(0, "KAV.EXE", MadeUpTarget());
    return MbrDisk({a.bytes}, {b.bytes, c.bytes}, {0x01, 0x01, 0x01});
  };
  const LaidDisk sound = disk();
  const uint32_t sectors = static_cast<uint32_t>(sound.bytes.size() / 512);
  const uint32_t extended = static_cast<uint32_t>(sound.tables[1] / 512);
  const TableCase cases[] = {
      {"sound", 0x1BE + 8, 0, 8, true},
      {"entry 1 starts past the disk's end", 0x1BE + 8, 0, sectors + 8, false},
      {"entry 1 runs past the disk's end", 0x1BE + 12, 0, sectors, false},
      {"entry 2, the extended partition, runs past the end", 0x1CE + 12, 0, sectors, false},
      {"the second EBR links back to the first", 0x1CE + 8, 2, 0, false},
      {"the first EBR links to itself", 0x1CE + 8, 1, 0, false},
      {"the first EBR links past the extended partition", 0x1CE + 8, 1, sectors - extended,
       false},
      {"the first EBR's drive runs past the disk's end", 0x1BE + 12, 1, sectors, false},
  };
  for (const TableCase& c : cases) {
    LaidDisk laid = disk();
    // A few reads to tell the container, then each sector of the tables once.
    const unsigned long mostReads = 8 + laid.tables.size();
    if (c.sector == 2) {
      // The second EBR links on: the link entry made as the first's.
      std::copy(laid.bytes.begin() + static_cast<long>(laid.tables[1]) + 0x1CE,
                laid.bytes.begin() + static_cast<long>(laid.tables[1]) + 0x1DE,
                laid.bytes.begin() + static_cast<long>(laid.tables[2]) + 0x1CE);
    }
    uint64_t at = laid.tables[static_cast<size_t>(c.sector)] + c.at;
    for (int i = 0; i < 4; ++i)
      laid.bytes[at + static_cast<uint64_t>(i)] = static_cast<unsigned char>(c.value >> (8 * i));
    if (std::string(c.name) == "sound") laid = disk();
    SparseImage image = ImageOf(laid.bytes);
    image.mostReads = mostReads;
    static ImageLayout layout;
    ImageProblem problem;
    EXPECT_EQ(ReadLayout(image, layout, problem), c.read) << c.name;
    EXPECT_FALSE(image.outside) << c.name;
    EXPECT_FALSE(image.tooMany) << c.name << ": more than " << mostReads << " reads";
    if (!c.read) {
      EXPECT_NE(problem.length, 0) << c.name;
      continue;
    }
    ASSERT_EQ(layout.volumes.count, 3) << c.name;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(layout.volumes.volumes[i].start, laid.volumeStarts[static_cast<size_t>(i)]) << i;
    image.mostReads = ULONG_MAX;
    EXPECT_EQ(Look(image, layout, "KAV.EXE").file.volume, 3) << c.name;
  }
}

// A volume lies inside its partition: one whose boot sector names more
// sectors than its MBR entry gives it is not read, though the disk holds them.
TEST(DiskImage, AVolumeLargerThanItsPartitionIsNotRead) {
  HandLaidFat volume = SmallVolume();
  // Its clusters the volume's last 24 (of 121: clusters 2 to 122).
  std::vector<uint32_t> last;
  for (uint32_t cluster = 99; cluster <= 122; ++cluster)
    last.push_back(cluster);
  ASSERT_EQ(volume.clusterCount(), 121u);
  volume.addFile(0, "KAV.EXE", MadeUpTarget(), last);
  LaidDisk laid = MbrDisk({volume.bytes}, {}, {0x01});
  // Entry 1 gives the volume half its sectors.
  PutLe32ForTables(laid.bytes, 0x1BE + 12, static_cast<uint32_t>(volume.bytes.size() / 1024));
  SparseImage image = ImageOf(laid.bytes);
  static ImageLayout layout;
  ImageProblem problem;
  ASSERT_TRUE(ReadLayout(image, layout, problem));
  ASSERT_EQ(layout.volumes.count, 1);
  EXPECT_EQ(layout.volumes.volumes[0].length, volume.bytes.size() / 2);
  EXPECT_EQ(Look(image, layout, "\\KAV.EXE", 1).lookup, ImageLookup::Damaged);
  EXPECT_EQ(Look(image, layout, "\\KAV.EXE").lookup, ImageLookup::NotFound);
}

// A volume that cannot be read is told when no other holds the path; a
// file found on another comes with no problem at all.
TEST(DiskImage, AFileFoundComesWithNoProblemThoughAnotherVolumeCannotBeRead) {
  HandLaidFat damaged = SmallVolume();
  HandLaidFat other = SmallVolume();
  other.addFile(0, "KAV.EXE", MadeUpTarget());
  LaidDisk laid = MbrDisk({damaged.bytes, other.bytes}, {}, {0x01, 0x01});
  // Entry 1 gives the first volume half the sectors its boot sector names.
  PutLe32ForTables(laid.bytes, 0x1BE + 12, static_cast<uint32_t>(damaged.bytes.size() / 1024));
  SparseImage image = ImageOf(laid.bytes);
  static ImageLayout layout;
  ImageProblem problem;
  ASSERT_TRUE(ReadLayout(image, layout, problem));
  ASSERT_EQ(layout.volumes.count, 2);
  Looked kav = Look(image, layout, "\\KAV.EXE");
  ASSERT_EQ(kav.lookup, ImageLookup::Found);
  EXPECT_EQ(kav.file.volume, 2);
  EXPECT_EQ(kav.problem.length, 0) << std::string(reinterpret_cast<const char*>(kav.problem.text),
                                                  kav.problem.length);
  Looked none = Look(image, layout, "\\NONE.EXE");
  EXPECT_EQ(none.lookup, ImageLookup::NotFound);
  std::string told(reinterpret_cast<const char*>(none.problem.text), none.problem.length);
  EXPECT_EQ(told.rfind("volume 1: ", 0), 0u) << told;
  EXPECT_EQ(Look(image, layout, "\\KAV.EXE", 1).lookup, ImageLookup::Damaged);
}

// An EBR's link lies inside its extended partition: one just past it, at a
// sector that looks like an EBR, breaks the chain.
TEST(DiskImage, AnEbrLinkPastTheExtendedPartitionBreaksTheChain) {
  HandLaidFat a = SmallVolume();
  HandLaidFat b = SmallVolume();
  LaidDisk laid = MbrDisk({a.bytes}, {b.bytes}, {0x01, 0x01});
  uint64_t end = laid.bytes.size();
  uint64_t extended = laid.tables[1];
  // After the extended partition, a signed sector of no entries.
  laid.bytes.resize(end + 4096, 0);
  laid.bytes[end + 510] = 0x55;
  laid.bytes[end + 511] = 0xAA;
  // The EBR's link, type 05h, to the first sector past the partition.
  laid.bytes[extended + 0x1CE + 4] = 0x05;
  PutLe32ForTables(laid.bytes, extended + 0x1CE + 8, static_cast<uint32_t>((end - extended) / 512));
  PutLe32ForTables(laid.bytes, extended + 0x1CE + 12, 8);
  SparseImage image = ImageOf(laid.bytes);
  static ImageLayout layout;
  ImageProblem problem;
  EXPECT_FALSE(ReadLayout(image, layout, problem));
  EXPECT_NE(problem.length, 0);
}

// A PC-98 disk (FORMATS.md) of `unit`-byte sectors: the IPL's mark and
// signature in sector 0, the table in sector 1, each entry's start and end a
// cylinder, head and sector: here whole cylinders, each volume from the
// first sector of its first to the last of its last.
struct Pc98Entry {
  uint16_t from, to;  // cylinders
  const Bytes* volume;
};

Bytes Pc98Disk(uint32_t unit, uint32_t heads, uint32_t sectors, uint32_t cylinders,
               const std::vector<Pc98Entry>& entries) {
  const uint64_t track = uint64_t{heads} * sectors;
  Bytes disk(cylinders * track * unit, 0);
  disk[4] = 'I', disk[5] = 'P', disk[6] = 'L', disk[7] = '1';
  disk[unit - 2] = 0x55, disk[unit - 1] = 0xAA;
  for (size_t i = 0; i < entries.size(); ++i) {
    unsigned char* entry = disk.data() + unit + 32 * i;
    entry[0] = 0xA0;
    entry[1] = 0x81;
    entry[10] = static_cast<unsigned char>(entries[i].from);
    entry[12] = static_cast<unsigned char>(sectors - 1);
    entry[13] = static_cast<unsigned char>(heads - 1);
    entry[14] = static_cast<unsigned char>(entries[i].to);
    std::memcpy(entry + 16, "MS-DOS 6.20     ", 16);
    std::copy(entries[i].volume->begin(), entries[i].volume->end(),
              disk.begin() + static_cast<long>(entries[i].from * track * unit));
  }
  return disk;
}

// A bare PC-98 disk names no geometry: its volumes are found by the
// geometries disks are made with: 8 heads and 17 sectors a track (the e2e
// images' pc98), and 16 heads and 63 sectors (the one an ATA disk gives
// itself).
TEST(DiskImage, TheVolumesOfAPc98DiskAreWhereItsTableSays) {
  struct GeometryCase {
    uint32_t heads, sectors;
  };
  for (GeometryCase g : {GeometryCase{8, 17}, GeometryCase{16, 63}}) {
    const uint64_t track = uint64_t{g.heads} * g.sectors;
    std::string what = std::to_string(g.heads) + " heads, " + std::to_string(g.sectors) + " sectors";
    HandLaidFat first = SmallVolume();
    HandLaidFat second = SmallVolume();
    second.addFile(0, "KAV.EXE", MadeUpTarget());
    // Entries of whole cylinders: 1 to 1, and 2 to 3.
    Bytes disk = Pc98Disk(512, g.heads, g.sectors, 5, {{1, 1, &first.bytes}, {2, 3, &second.bytes}});
    SparseImage image = ImageOf(disk);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << what << ": " << std::string(
        reinterpret_cast<const char*>(problem.text), problem.length);
    ASSERT_EQ(layout.volumes.count, 2) << what;
    EXPECT_EQ(layout.volumes.volumes[0].start, track * 512) << what;
    EXPECT_EQ(layout.volumes.volumes[1].start, 2 * track * 512) << what;
    EXPECT_EQ(layout.volumes.volumes[1].length, 2 * track * 512) << what;
    Looked kav = Look(image, layout, "\\KAV.EXE");
    ASSERT_EQ(kav.lookup, ImageLookup::Found) << what;
    EXPECT_EQ(kav.file.volume, 2) << what;
  }
}

// --- containers -----------------------------------------------------------------

void Append(Bytes& bytes, const Bytes& more) {
  size_t at = bytes.size();
  bytes.resize(at + more.size());
  std::copy(more.begin(), more.end(), bytes.begin() + static_cast<long>(at));
}

void PutBe32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

void PutBe64(Bytes& bytes, size_t at, uint64_t value) {
  PutBe32(bytes, at, static_cast<uint32_t>(value >> 32));
  PutBe32(bytes, at + 4, static_cast<uint32_t>(value));
}

void PutLe32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// The VHD footer: "conectix", the disk's size, its type, the checksum.
Bytes VhdFooter(uint64_t diskSize, uint32_t type, uint64_t dataOffset) {
  Bytes footer(512, 0);
  std::memcpy(footer.data(), "conectix", 8);
  PutBe32(footer, 0x08, 2);
  PutBe32(footer, 0x0C, 0x00010000);
  PutBe64(footer, 0x10, dataOffset);
  PutBe64(footer, 0x28, diskSize);
  PutBe64(footer, 0x30, diskSize);
  PutBe32(footer, 0x3C, type);
  uint32_t sum = 0;
  for (unsigned char b : footer)
    sum += b;
  PutBe32(footer, 0x40, ~sum);
  return footer;
}

// The disk inside every container: a 64 KiB FAT12 volume with the target,
// of 512-byte sectors or (for a disk of bigger ones) of the disk's.
Bytes ContainedDisk(uint16_t sectorSize = 512) {
  FatGeometry geometry;
  geometry.sectorSize = sectorSize;
  geometry.totalSectors = 65536 / sectorSize;
  HandLaidFat volume(geometry);
  volume.addFile(0, "KAV.EXE", MadeUpTarget());
  return volume.bytes;
}

// A volume of 164 tracks of 8 sectors of 512 bytes, as many as a D88 track
// table holds (82 cylinders, 2 heads): the target in its last 24 clusters.
HandLaidFat VolumeOf164Tracks() {
  FatGeometry geometry;
  geometry.totalSectors = 164 * 8;
  HandLaidFat volume(geometry);
  std::vector<uint32_t> last;
  for (uint32_t cluster = volume.clusterCount() + 2 - 24; cluster < volume.clusterCount() + 2;
       ++cluster)
    last.push_back(cluster);
  volume.addFile(0, "KAV.EXE", MadeUpTarget(), last);
  return volume;
}

// FDI and HDI: the header's eight words, then the disk.
Bytes Anex86(uint32_t type, uint32_t dataSize, const Bytes& disk, uint32_t sectorSize = 512,
             uint32_t sectors = 8, uint32_t heads = 2) {
  Bytes image(4096, 0);
  const uint32_t fields[] = {0,          type,    4096,  dataSize,
                             sectorSize, sectors, heads, dataSize / (sectorSize * sectors * heads)};
  for (int i = 0; i < 8; ++i)
    PutLe32(image, static_cast<size_t>(4 * i), fields[i]);
  Append(image, disk);
  return image;
}

// NHD: 2 heads, 8 sectors a track, of `sectorSize` bytes.
Bytes Nhd(uint32_t cylinders, const Bytes& disk, uint16_t sectorSize = 512) {
  Bytes image(512, 0);
  std::memcpy(image.data(), "T98HDDIMAGE.R0", 14);
  PutLe32(image, 0x110, 512);
  PutLe32(image, 0x114, cylinders);
  image[0x118] = 2;
  image[0x11A] = 8;
  image[0x11C] = static_cast<unsigned char>(sectorSize);
  image[0x11D] = static_cast<unsigned char>(sectorSize >> 8);
  Append(image, disk);
  return image;
}

// A dynamic VHD of one 2 MiB block: the footer's copy, the dynamic header
// at 512, the table at 1,536, the block (its bitmap, then its sectors) at
// 2,048, the footer. `blocks` 2: a disk of two blocks, the second's entry
// pointing at the footer, whose bytes are then its bitmap and whose data
// lies past the image's end.
Bytes DynamicVhd(const Bytes& disk, uint64_t headerAt, uint64_t tableAt, uint32_t entries,
                 uint32_t blocks = 1) {
  const uint32_t blockSize = 2 * 1024 * 1024;
  Bytes footer = VhdFooter(uint64_t{blocks} * blockSize, 3, headerAt);
  Bytes image = footer;
  image.resize(2048, 0);
  Bytes header(1024, 0);
  std::memcpy(header.data(), "cxsparse", 8);
  PutBe64(header, 0x08, ~uint64_t{0});
  PutBe64(header, 0x10, tableAt);
  PutBe32(header, 0x18, 0x00010000);
  PutBe32(header, 0x1C, entries);
  PutBe32(header, 0x20, blockSize);
  std::copy(header.begin(), header.begin() + 512, image.begin() + 512);
  std::copy(header.begin() + 512, header.end(), image.begin() + 1024);
  PutBe32(image, 1536, 2048 / 512);
  for (uint32_t i = 1; i < 128; ++i)
    PutBe32(image, 1536 + 4 * i, 0xFFFFFFFF);
  Bytes bitmap(512, 0);
  for (size_t i = 0; i < disk.size() / 512 / 8; ++i)
    bitmap[i] = 0xFF;
  Append(image, bitmap);
  Append(image, disk);
  image.resize(2048 + 512 + blockSize, 0);
  Append(image, footer);
  if (blocks == 2) PutBe32(image, 1536 + 4, static_cast<uint32_t>((image.size() - 512) / 512));
  return image;
}

// D88: the header (its size at 1Ch, the track table at 20h), then each
// track's records: a 16-byte header (C, H, R, N, the count, ..., the size)
// and the sector's bytes, R stored 8, 7, ..., 1.
Bytes D88(const Bytes& disk, uint32_t firstTrackAt, int sizeOff) {
  const uint32_t perTrack = 8, size = 512;
  uint32_t tracks = static_cast<uint32_t>(disk.size() / (perTrack * size));
  Bytes image(0x2B0, 0);
  for (uint32_t t = 0; t < tracks; ++t) {
    PutLe32(image, 0x20 + 4 * t, t == 0 ? firstTrackAt : static_cast<uint32_t>(image.size()));
    for (uint32_t r = perTrack; r >= 1; --r) {
      unsigned char record[16] = {static_cast<unsigned char>(t / 2), static_cast<unsigned char>(t % 2),
                                  static_cast<unsigned char>(r), 2, perTrack, 0};
      record[14] = 0x00, record[15] = 0x02;
      Append(image, Bytes(record, record + 16));
      auto from = disk.begin() + static_cast<long>((t * perTrack + r - 1) * size);
      Append(image, Bytes(from, from + size));
    }
  }
  PutLe32(image, 0x1C, static_cast<uint32_t>(static_cast<long>(image.size()) + sizeOff));
  image[0x1B] = 0x10;
  return image;
}

struct ContainerCase {
  const char* name;
  Bytes image;
  bool read;
  ContainerKind kind;
  uint64_t cutTo = 0;  // the image cut short to this many bytes, when not 0
  uint64_t diskLength = 65536;  // what the header or footer makes of the disk
};

// The name a refusal gives the container whose header does not fit.
const char* FormatName(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Fdi:
      return "FDI";
    case ContainerKind::Hdi:
      return "HDI";
    case ContainerKind::Nhd:
      return "NHD";
    case ContainerKind::FixedVhd:
    case ContainerKind::DynamicVhd:
      return "VHD";
    case ContainerKind::D88:
      return "D88";
    default:
      return "";
  }
}

// A D88 sector's size code N means 128 << N bytes, as the floppy controller
// reads it: codes 0 to 7 name 128 to 16,384 bytes, and one above 7 none. A
// first track of code 8 is refused as the D88's own fault; one of code 7 is
// a disk of 16 KiB sectors, which the volume then does not fit.
TEST(DiskImage, AD88SizeCodeAbove7NamesNoSector) {
  for (unsigned char code : {7, 8}) {
    Bytes image = D88(ContainedDisk(), 0x2B0, 0);
    image[0x2B0 + 3] = code;  // the first record of the first track
    SparseImage source = ImageOf(image);
    static ImageLayout layout;
    ImageProblem problem;
    EXPECT_FALSE(ReadLayout(source, layout, problem)) << "size code " << int{code};
    std::string told(reinterpret_cast<const char*>(problem.text), problem.length);
    bool named = told.find("which no floppy has") != std::string::npos;
    EXPECT_EQ(named, code == 8) << "size code " << int{code} << ": " << told;
  }
}

// FAT32 keeps its root folder in a cluster chain, so its BPB counts no root
// entries (fatgen103: 0 at 11h); a FAT32 BPB that counts some is no volume
// this program reads. mkfs.fat makes the volume, and the count is then
// written over.
TEST(DiskImage, AFat32VolumeThatCountsRootEntriesIsRefused) {
  if (!Tools::Have({"mkfs.fat", "mcopy"}))
    GTEST_SKIP() << "mkfs.fat or mtools missing (dosfstools, mtools)";
  Tools tools;
  // Some 1,000 clusters above FAT32's least, so that the 32 sectors 512
  // root entries would take leave it FAT32 by its count.
  tools.run("truncate -s " + std::to_string(uint64_t{67600} * 512) +
            " img && mkfs.fat -F 32 -S 512 -s 1 -g 1/1 --invariant -i 1994CAFE img");
  tools.write("kav", MadeUpTarget());
  tools.run("mcopy -i img kav ::/KAV.EXE");
  for (uint16_t entries : {0, 512}) {
    Bytes bytes = tools.read("img");
    ASSERT_EQ(bytes[0x11] | bytes[0x12], 0) << "mkfs.fat counts root entries";
    bytes[0x11] = static_cast<unsigned char>(entries);
    bytes[0x12] = static_cast<unsigned char>(entries >> 8);
    SparseImage image = ImageOf(bytes);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem));
    Looked kav = Look(image, layout, "\\KAV.EXE");
    std::string told(reinterpret_cast<const char*>(kav.problem.text), kav.problem.length);
    EXPECT_EQ(kav.lookup == ImageLookup::Found, entries == 0) << entries << ": " << told;
    if (entries != 0) {
      EXPECT_NE(told.find("root folder"), std::string::npos) << told;
    }
  }
}

TEST(DiskImage, EachContainerIsReadWhenItsHeaderFitsTheImageAndRefusedWhenNot) {
  const Bytes disk = ContainedDisk();
  const uint32_t size = static_cast<uint32_t>(disk.size());
  Bytes fixed = disk;
  Append(fixed, VhdFooter(size, 2, ~uint64_t{0}));
  Bytes fixedTooBig = disk;
  Append(fixedTooBig, VhdFooter(size + 512, 2, ~uint64_t{0}));
  Bytes badSum = fixed;
  badSum[badSum.size() - 512 + 0x30 + 7] ^= 1;
  const uint64_t dynamicSize = 2048 + 512 + 2 * 1024 * 1024 + 512;
  const Bytes disk4096 = ContainedDisk(4096);
  HandLaidFat longest = VolumeOf164Tracks();
  ASSERT_EQ(longest.clusterStart(longest.clusterCount() + 1) + 512, longest.bytes.size());
  ContainerCase cases[] = {
      {"raw", disk, true, ContainerKind::Raw},
      {"FDI", Anex86(0x90, size, disk), true, ContainerKind::Fdi},
      {"FDI, cut short of its disk", Anex86(0x90, size, disk), false, ContainerKind::Fdi,
       4096 + size - 512},
      {"HDI naming more disk than the image holds",
       Anex86(0, 4 * 1024 * 1024, disk), false, ContainerKind::Hdi},
      {"NHD", Nhd(size / (2 * 8 * 512), disk), true, ContainerKind::Nhd},
      {"NHD naming more cylinders than the image holds", Nhd(size / (2 * 8 * 512) + 1, disk),
       false, ContainerKind::Nhd},
      // A disk's sectors are 256 bytes (PC-98 SASI) to 4,096 (4Kn), a power of two.
      {"NHD of 256-byte sectors", Nhd(size / (2 * 8 * 256), disk, 256), true, ContainerKind::Nhd},
      {"NHD of 4,096-byte sectors", Nhd(size / (2 * 8 * 4096), disk4096, 4096), true,
       ContainerKind::Nhd},
      {"NHD naming 4,095-byte sectors", Nhd(size / (2 * 8 * 4096), disk4096, 4095), false,
       ContainerKind::Nhd},
      {"fixed VHD", fixed, true, ContainerKind::FixedVhd},
      {"fixed VHD naming more disk than the image holds", fixedTooBig, false,
       ContainerKind::FixedVhd},
      {"VHD footer with a wrong checksum", badSum, false, ContainerKind::FixedVhd},
      {"dynamic VHD", DynamicVhd(disk, 512, 1536, 1), true, ContainerKind::DynamicVhd, 0,
       2 * 1024 * 1024},
      {"dynamic VHD, its header past the image", DynamicVhd(disk, dynamicSize, 1536, 1), false,
       ContainerKind::DynamicVhd},
      {"dynamic VHD, its table past the image", DynamicVhd(disk, 512, dynamicSize - 256, 128),
       false, ContainerKind::DynamicVhd},
      {"dynamic VHD, a table too small for its disk", DynamicVhd(disk, 512, 1536, 0), false,
       ContainerKind::DynamicVhd},
      {"D88", D88(disk, 0x2B0, 0), true, ContainerKind::D88},
      {"D88 of 164 tracks, all its table holds", D88(longest.bytes, 0x2B0, 0), true,
       ContainerKind::D88, 0, 164 * 8 * 512},
      {"D88, its first track past the image", D88(disk, 0, 0), false, ContainerKind::D88},
      {"D88 whose size is not the image's", D88(disk, 0x2B0, 16), false, ContainerKind::Raw},
      {"D88, its last sector cut short", D88(disk, 0x2B0, -256), true, ContainerKind::D88,
       D88(disk, 0x2B0, 0).size() - 256},
      {"dynamic VHD, its second block's data past the image", DynamicVhd(disk, 512, 1536, 2, 2),
       true, ContainerKind::DynamicVhd, 0, 4 * 1024 * 1024},
  };
  for (ContainerCase& c : cases) {
    if (c.cutTo != 0) c.image.resize(c.cutTo);
    // The first track's records 8 bytes before the image's end.
    if (std::string(c.name) == "D88, its first track past the image")
      PutLe32(c.image, 0x20, static_cast<uint32_t>(c.image.size() - 8));
    SparseImage image = ImageOf(c.image);
    image.mostReads = 10000;
    static ImageLayout layout;
    ImageProblem problem;
    bool read = ReadLayout(image, layout, problem);
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_FALSE(image.outside || image.tooMany) << c.name;
    std::string told(reinterpret_cast<const char*>(problem.text), problem.length);
    if (!read) {
      EXPECT_NE(problem.length, 0) << c.name;
      EXPECT_NE(told.find(FormatName(c.kind)), std::string::npos) << c.name << ": " << told;
      continue;
    }
    EXPECT_EQ(layout.disk.kind, c.kind) << c.name;
    EXPECT_EQ(layout.disk.length, c.diskLength) << c.name;
    image.mostReads = ULONG_MAX;
    // Every sector of the disk that the container places lies in the image.
    for (uint64_t at = 0; at < layout.disk.length; at += 512) {
      uint64_t place = 0, run = 0;
      bool zeros = false;
      if (MapDiskByte(image.source(), layout.disk, at, place, run, zeros) && !zeros) {
        EXPECT_TRUE(Inside(place, run, c.image.size())) << c.name << ": the disk's byte " << at;
      }
    }
    // From the disk's end on, no byte lies anywhere.
    for (uint64_t at : {layout.disk.length, layout.disk.length + 512, ~uint64_t{0}}) {
      uint64_t place = 0, run = 0;
      bool zeros = false;
      EXPECT_FALSE(MapDiskByte(image.source(), layout.disk, at, place, run, zeros))
          << c.name << ": the disk's byte " << at;
    }
    Looked kav = Look(image, layout, "\\KAV.EXE");
    ASSERT_EQ(kav.lookup, ImageLookup::Found) << c.name;
    EXPECT_EQ(FileBytes(image, layout, kav.file), MadeUpTarget()) << c.name;
    // The block's bytes lie where the layer says, in the image file.
    uint64_t place = 0;
    ASSERT_TRUE(ImagePlaceOf(image.source(), layout, kav.file, 11519, 43, place)) << c.name;
    ASSERT_LE(place + 43, c.image.size()) << c.name;
    EXPECT_TRUE(std::equal(c.image.begin() + static_cast<long>(place),
                           c.image.begin() + static_cast<long>(place + 43),
                           MadeUpTarget().begin() + 11519))
        << c.name;
  }
}

// An HDI header that names 512-byte sectors, on a PC-98 disk of 8 heads and
// 17 sectors a track laid in sectors of another size: its table stands in
// that size's sector 1, its volumes at that size's cylinders, and the
// refusal names the header, and the size the table lies in.
TEST(DiskImage, AnHdiHeaderWhoseSectorSizeTheTableContradictsIsNamed) {
  for (uint32_t unit : {256u, 1024u, 2048u}) {
    // The volumes' sectors are the disk's, or 512 bytes on one of 256.
    FatGeometry geometry;
    geometry.sectorSize = static_cast<uint16_t>(unit < 512 ? 512 : unit);
    geometry.totalSectors = 65536 / geometry.sectorSize;
    HandLaidFat first(geometry);
    HandLaidFat second(geometry);
    second.addFile(0, "KAV.EXE", MadeUpTarget());
    // 2,228,224 bytes, more than an FDI's 2 MiB: 32 cylinders of 512-byte sectors.
    const uint32_t bytes = 32 * 8 * 17 * 512;
    Bytes disk = Pc98Disk(unit, 8, 17, bytes / (8 * 17 * unit),
                          {{1, 2, &first.bytes}, {3, 4, &second.bytes}});
    SparseImage image = ImageOf(Anex86(0, bytes, disk, 512, 17, 8));
    static ImageLayout layout;
    ImageProblem problem;
    EXPECT_FALSE(ReadLayout(image, layout, problem)) << unit;
    EXPECT_FALSE(image.outside) << unit;
    std::string told(reinterpret_cast<const char*>(problem.text), problem.length);
    EXPECT_NE(told.find("HDI header names a 512-byte sector size"), std::string::npos)
        << unit << ": " << told;
    EXPECT_NE(told.find("lies in " + std::to_string(unit) + "-byte sectors"), std::string::npos)
        << unit << ": " << told;
  }
}

// The formats this layer reads none of are told by their first bytes:
// qcow2's "QFI" FBh, VMDK's "KDMV" or its text descriptor, VHDX's
// "vhdxfile", VDI's signature BEDA107Fh at 40h. Whatever else the image
// holds, that is what the refusal says; here, too, when the image ends with
// a dynamic VHD's footer (as one may that holds a VHD copied in as raw
// bytes), whose header is not where the footer says.
TEST(DiskImage, AFormatThatIsNotReadIsToldByItsFirstBytesWhateverItsEndHolds) {
  struct Foreign {
    const char* name;
    std::string magic;
    size_t at;
    const char* told;  // the format's name in the refusal
  };
  const Foreign formats[] = {
      {"qcow2", "QFI\xFB", 0, "qcow2"},
      {"sparse VMDK", "KDMV", 0, "VMDK"},
      {"VMDK descriptor", "# Disk DescriptorFile", 0, "VMDK"},
      {"VHDX", "vhdxfile", 0, "VHDX"},
      {"VDI", "\x7F\x10\xDA\xBE", 0x40, "VDI"},
  };
  for (const Foreign& f : formats) {
    for (bool footer : {false, true}) {
      std::string what = std::string(f.name) + (footer ? ", ending with a VHD footer" : "");
      Bytes bytes(65536, 0);
      std::copy(f.magic.begin(), f.magic.end(), bytes.begin() + static_cast<long>(f.at));
      if (footer) Append(bytes, VhdFooter(2 * 1024 * 1024, 3, 512));
      SparseImage image = ImageOf(bytes);
      static ImageLayout layout;
      ImageProblem problem;
      EXPECT_FALSE(ReadLayout(image, layout, problem)) << what;
      std::string told(reinterpret_cast<const char*>(problem.text), problem.length);
      EXPECT_NE(told.find(f.told), std::string::npos) << what << ": " << told;
      EXPECT_NE(told.find("qemu-img convert -O raw"), std::string::npos) << what << ": " << told;
    }
  }
}

TEST(DiskImage, VhdsThatQemuImgMakesAreRead) {
  if (!Tools::Have({"qemu-img"})) GTEST_SKIP() << "qemu-img missing (qemu-utils)";
  for (const char* subformat : {"fixed", "dynamic"}) {
    Tools tools;
    tools.write("disk.img", ContainedDisk());
    tools.run(std::string("qemu-img convert -f raw -O vpc -o subformat=") + subformat +
              " disk.img disk.vhd");
    Bytes vhd = tools.read("disk.vhd");
    SparseImage image = ImageOf(vhd);
    static ImageLayout layout;
    ImageProblem problem;
    ASSERT_TRUE(ReadLayout(image, layout, problem)) << subformat;
    EXPECT_EQ(layout.disk.kind, std::string(subformat) == "fixed" ? ContainerKind::FixedVhd
                                                                  : ContainerKind::DynamicVhd);
    Looked kav = Look(image, layout, "\\KAV.EXE");
    ASSERT_EQ(kav.lookup, ImageLookup::Found) << subformat;
    EXPECT_EQ(FileBytes(image, layout, kav.file), MadeUpTarget()) << subformat;
    uint64_t place = 0;
    ASSERT_TRUE(ImagePlaceOf(image.source(), layout, kav.file, 11519, 43, place)) << subformat;
    EXPECT_TRUE(std::equal(vhd.begin() + static_cast<long>(place),
                           vhd.begin() + static_cast<long>(place + 43),
                           MadeUpTarget().begin() + 11519))
        << subformat;
    EXPECT_FALSE(image.outside) << subformat;
  }
}

// --- what the fuzzer found ------------------------------------------------------

// Each input that broke tests/fuzz/disk_image_fuzz.cpp, in its input's form,
// kept in tests/fuzz/found/disk_image: what broke is checked again here.
std::vector<std::string> FoundInputs() {
  std::vector<std::string> names;
  std::string folder = std::string(ZEDEZUV_FUZZ_FOUND_DIR) + "/disk_image";
  FILE* list = popen(("ls '" + folder + "' 2>/dev/null").c_str(), "r");
  char line[512];
  while (list && fgets(line, sizeof line, list)) {
    std::string name(line);
    name.erase(name.find_last_not_of('\n') + 1);
    names.push_back(folder + "/" + name);
  }
  if (list) pclose(list);
  return names;
}

TEST(DiskImage, WhatTheFuzzerFoundHoldsNoMore) {
  std::vector<std::string> inputs = FoundInputs();
  ASSERT_FALSE(inputs.empty());
  for (const std::string& name : inputs) {
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    static DiskImageInput input;
    input = DiskImageInput{};
    ASSERT_TRUE(DecodeDiskImageInput(bytes.data(), bytes.size(), input)) << name;
    ASSERT_TRUE(input.pathGiven) << name;
    SparseImage& image = input.image;
    image.mostReads = 200000;
    static ImageLayout layout;
    ImageProblem problem;
    if (!ReadLayout(image, layout, problem)) continue;
    image.startCounting();
    Looked looked = Look(image, layout, input.path, input.volume, input.length);
    EXPECT_FALSE(image.tooMany) << name << ": the lookup";
    uint32_t length = input.length;
    if (looked.lookup == ImageLookup::Found && input.lengthChoice == 1) {
      length = looked.file.length;
      looked = Look(image, layout, input.path, input.volume, length);
    }
    if (looked.lookup == ImageLookup::Found && looked.file.length == length) {
      uint64_t needed = (uint64_t{length} + looked.file.fat.clusterSize - 1) /
                        looked.file.fat.clusterSize;
      EXPECT_EQ(looked.file.clusterCount, needed) << name << ": the chain of " << length << " bytes";
    }
    // The walk: each step within the reads a call may take, none on a path
    // that passes through one folder's entry twice.
    static ImageWalk walk;
    walk = StartImageWalk();
    ImageFile file{};
    ImagePath path{};
    bool looped = false;
    unsigned long steps = 0;
    for (; steps < 1000000; ++steps) {
      image.startCounting();
      WalkStep step = NextImageFile(image.source(), layout, walk, length, file, path, problem);
      EXPECT_FALSE(image.tooMany) << name << ": walk step " << steps;
      if (step == WalkStep::Done || image.tooMany) break;
      for (uint8_t i = 0; i < walk.depth; ++i) {
        for (uint8_t j = 0; j < i; ++j)
          looped = looped || walk.folders[i].at == walk.folders[j].at;
      }
      if (looped) break;
    }
    EXPECT_FALSE(looped) << name << ": the walk went round a loop at step " << steps;
    EXPECT_FALSE(image.outside) << name;
  }
}

}  // namespace
