// Makes up a target to try the customizer on: 12,272 bytes with the version
// text "1.32" and a configuration block such as the program ships with
// (IBM-PC tree lines, 80 columns, 25 rows, "\" paths with "/" switches, both
// switches off). Every other byte is filler; none of it comes from anywhere.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "customize/target_image.hpp"
#include "customize/tree_glyphs.hpp"

namespace {

void FillMadeUpProgram(TargetImage& image) {
  auto* bytes = reinterpret_cast<unsigned char*>(&image);
  unsigned state = 0x2FF0;
  for (unsigned i = 0; i < TargetImageSize; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<unsigned char>(state >> 16);
  }
  const char header[] = "MZ";
  std::memcpy(bytes, header, 2);
  const char notice[] = "Made-up sample target for the KAV Customizer; not a program.";
  std::memcpy(bytes + 64, notice, sizeof notice);
  image.beforeVersion[VersionTextOffset - 1] = ProgramVersion.length;
  std::memcpy(image.versionText, ProgramVersion.text, ProgramVersion.length);
}

void SetShippedConfig(TargetImage& image) {
  TargetConfig& config = image.config;
  std::memset(&config, 0, sizeof config);
  config.columns = 80;
  config.rows = 25;
  config.pathSeparator = '\\';
  config.switchChar = '/';
  applyTreeStyle(image, TreeStyle::IbmPc);
}

}  // namespace

constexpr char Usage[] =
    "usage: make-sample-target PATH\n"
    "Writes a made-up KAV.EXE 1.32 to try the customizer on: 12,272 bytes with\n"
    "the version text 1.32 and the settings the program ships with. A file that\n"
    "is there already is left alone.\n";

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(Usage, stderr);
    return 2;
  }
  static TargetImage image;
  FillMadeUpProgram(image);
  SetShippedConfig(image);
  // "x": made anew, never over a file that is there.
  std::FILE* out = std::fopen(argv[1], "wbx");
  if (!out && errno == EEXIST) {
    std::fprintf(stderr, "make-sample-target: %s is there already; it is left as it is\n", argv[1]);
    return 1;
  }
  if (!out || std::fwrite(&image, 1, sizeof image, out) != sizeof image || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s: a made-up %u-byte target, version %.4s\n", argv[1], TargetImageSize,
              reinterpret_cast<const char*>(ProgramVersion.text));
  return 0;
}
