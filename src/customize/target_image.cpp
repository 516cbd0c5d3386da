#include "customize/target_image.hpp"

namespace {

// Not an exclusive-or: any value that is not 0 counts as on and becomes 0.
uint8_t Flipped(uint8_t onOff) {
  return onOff == 0 ? 1 : 0;
}

}  // namespace

bool hasExpectedSize(uint64_t count) {
  return count == TargetImageSize;
}

bool hasExpectedVersion(const TargetImage& image) {
  for (uint8_t i = 0; i < sizeof image.versionText; ++i) {
    if (image.versionText[i] != ProgramVersion.text[i]) return false;
  }
  return true;
}

void setColumns(TargetImage& image, uint8_t value) {
  image.config.columns = value;
}

void setRows(TargetImage& image, uint8_t value) {
  image.config.rows = value;
}

// The target's rule: with "/" as the separator, options begin with "-";
// with "\", they begin with "/".
void setPathSeparator(TargetImage& image, unsigned char separator) {
  image.config.pathSeparator = separator;
  image.config.switchChar = separator == '/' ? '-' : '/';
}

void flipLowercase(TargetImage& image) {
  image.config.lowercase = Flipped(image.config.lowercase);
}

void flipUnpackedNames(TargetImage& image) {
  image.config.unpackedNames = Flipped(image.config.unpackedNames);
}

void setGlyphSlot(TargetImage& image, GlyphSlot slot, const GlyphEntry& entry) {
  unsigned char* bytes = image.config.glyphSlots[static_cast<uint8_t>(slot)];
  for (uint8_t i = 0; i < GlyphEntrySize; ++i)
    bytes[i] = entry.bytes[i];
}
