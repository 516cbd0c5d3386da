// The parts of kavshow's report that both forms share: which built-in set
// the slots hold, the names and texts of the slots, and the sample tree.
#include "kavshow/report.hpp"

namespace {

constexpr uint8_t SlotCharacters = 4;

struct SampleFolder {
  uint8_t depth;
  CountedString<5> name;
};

constexpr auto SampleRoot = Counted("\\");
constexpr SampleFolder SampleTree[PreviewLineCount - 1] = {
    {1, CountedAs<5>("DOS")},   {2, CountedAs<5>("BIN")}, {2, CountedAs<5>("HELP")},
    {1, CountedAs<5>("TOOLS")}, {2, CountedAs<5>("KAV")}, {1, CountedAs<5>("GAMES")},
};

constexpr auto AsciiLabel = Counted("ASCII");
constexpr auto IbmPcLabel = Counted("IBM-PC");
constexpr auto Jis83Label = Counted("JIS83");
constexpr auto NecLabel = Counted("NEC");
constexpr auto OasysLabel = Counted("OASYS");
constexpr auto NoBuiltInSet = Counted("none of the built-in sets");

constexpr CountedString<11> SlotNames[GlyphSlotCount] = {
    CountedAs<11>("CornerShort"), CountedAs<11>("CornerLong"), CountedAs<11>("TeeShort"),
    CountedAs<11>("TeeLong"),     CountedAs<11>("Vertical"),   CountedAs<11>("Blank"),
};

bool SlotHolds(const TargetImage& image, GlyphSlot slot, const GlyphEntry& entry) {
  const unsigned char* bytes = image.config.glyphSlots[static_cast<uint8_t>(slot)];
  for (uint8_t i = 0; i < GlyphEntrySize; ++i) {
    if (bytes[i] != entry.bytes[i]) return false;
  }
  return true;
}

// Whether the folder at `index` has a sibling below it.
bool HasSiblingBelow(uint8_t index) {
  uint8_t depth = SampleTree[index].depth;
  for (uint8_t later = static_cast<uint8_t>(index + 1); later < PreviewLineCount - 1; ++later) {
    if (SampleTree[later].depth < depth) return false;
    if (SampleTree[later].depth == depth) return true;
  }
  return false;
}

// The folder at `depth` that `index` lies in (or is).
uint8_t AncestorAt(uint8_t index, uint8_t depth) {
  while (SampleTree[index].depth != depth)
    --index;
  return index;
}

GlyphRole RoleOf(GlyphSlot slot) {
  switch (slot) {
    case GlyphSlot::CornerShort:
    case GlyphSlot::CornerLong:
      return GlyphRole::Corner;
    case GlyphSlot::TeeShort:
    case GlyphSlot::TeeLong:
      return GlyphRole::Tee;
    case GlyphSlot::Vertical:
      return GlyphRole::Vertical;
    default:
      return GlyphRole::Blank;
  }
}

}  // namespace

TreeStyle HeldTreeStyle(const TargetImage& image) {
  for (uint8_t value = 1; value <= TreeStyleCount; ++value) {
    auto style = static_cast<TreeStyle>(value);
    bool holds = true;
    for (uint8_t slot = 0; slot < GlyphSlotCount; ++slot) {
      auto glyphSlot = static_cast<GlyphSlot>(slot);
      holds = holds && SlotHolds(image, glyphSlot, glyphEntry(glyphSlot, style));
    }
    if (holds) return style;
  }
  return TreeStyle::None;
}

void AddTreeStyleLabel(ReportLine& line, TreeStyle style) {
  switch (style) {
    case TreeStyle::None:
      return Add(line, NoBuiltInSet);
    case TreeStyle::Ascii:
      return Add(line, AsciiLabel);
    case TreeStyle::IbmPc:
      return Add(line, IbmPcLabel);
    case TreeStyle::Jis83:
      return Add(line, Jis83Label);
    case TreeStyle::Nec:
      return Add(line, NecLabel);
    case TreeStyle::Oasys:
      return Add(line, OasysLabel);
  }
}

void AddSlotName(ReportLine& line, GlyphSlot slot) {
  Add(line, SlotNames[static_cast<uint8_t>(slot)]);
}

bool AddSlotText(ReportLine& line, const TargetImage& image, GlyphSlot slot) {
  const unsigned char* bytes = image.config.glyphSlots[static_cast<uint8_t>(slot)];
  uint8_t count = bytes[0] < SlotCharacters ? bytes[0] : SlotCharacters;
  return AddGlyphText(line, bytes + 1, count, HeldTreeStyle(image), RoleOf(slot));
}

bool AddPreviewLine(ReportLine& line, const TargetImage& image, uint8_t index, bool longForms) {
  if (index == 0) {
    Add(line, SampleRoot);
    return true;
  }
  uint8_t folder = static_cast<uint8_t>(index - 1);
  bool readable = true;
  for (uint8_t depth = 1; depth < SampleTree[folder].depth; ++depth) {
    bool lineGoesOn = HasSiblingBelow(AncestorAt(folder, depth));
    readable &= AddSlotText(line, image, lineGoesOn ? GlyphSlot::Vertical : GlyphSlot::Blank);
  }
  GlyphSlot tee = longForms ? GlyphSlot::TeeLong : GlyphSlot::TeeShort;
  GlyphSlot corner = longForms ? GlyphSlot::CornerLong : GlyphSlot::CornerShort;
  readable &= AddSlotText(line, image, HasSiblingBelow(folder) ? tee : corner);
  Add(line, SampleTree[folder].name);
  return readable;
}
