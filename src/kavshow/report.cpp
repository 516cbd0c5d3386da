#include "kavshow/report.hpp"

#include "driver/standard_output.hpp"
#include "kavshow/report_form.hpp"

namespace {

// The columns at which a setting's value and a slot's bytes begin.
constexpr uint8_t LabelWidth = 25;
constexpr uint8_t SlotBytesColumn = 17;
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

constexpr auto Indent = Counted("  ");
constexpr auto ColumnsLabel = Counted("Screen columns");
constexpr auto RowsLabel = Counted("Available screen rows");
constexpr auto SeparatorLabel = Counted("Path separator");
constexpr auto SwitchesWith = Counted(" (switches ");
constexpr auto LowercaseLabel = Counted("Lowercase letters");
constexpr auto UnpackedLabel = Counted("Unpacked names");
constexpr auto TreeLinesLabel = Counted("Tree lines");
constexpr auto On = Counted("on");
constexpr auto Off = Counted("off");
constexpr auto ByteIs = Counted(" (byte ");
constexpr auto DrawnByItsRole = Counted(" drawn by its role");
constexpr auto LongFormsHeading = Counted("Tree, long forms");
constexpr auto ShortFormsHeading = Counted("Tree, short forms");
constexpr auto DrawnByRoles = Counted(" (glyphs drawn by their roles)");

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

void WriteLabelled(const ReportLine& label, const ReportLine& value) {
  ReportLine line{};
  Add(line, Indent);
  Add(line, label);
  PadTo(line, LabelWidth);
  Add(line, value);
  WriteLine(line);
}

template <uint8_t Max>
ReportLine LineOf(const CountedString<Max>& text) {
  ReportLine line{};
  Add(line, text);
  return line;
}

ReportLine OnOff(uint8_t value) {
  ReportLine line{};
  if (value == 0) {
    Add(line, Off);
    return line;
  }
  Add(line, On);
  if (value != 1) {
    Add(line, ByteIs);
    AddHexByte(line, value);
    AddByte(line, ')');
  }
  return line;
}

void WriteSettings(const TargetImage& image) {
  const TargetConfig& config = image.config;
  ReportLine value{};
  AddDecimal(value, config.columns);
  WriteLabelled(LineOf(ColumnsLabel), value);
  value.length = 0;
  AddDecimal(value, config.rows);
  WriteLabelled(LineOf(RowsLabel), value);
  value.length = 0;
  AddShownText(value, &config.pathSeparator, 1);
  Add(value, SwitchesWith);
  AddShownText(value, &config.switchChar, 1);
  AddByte(value, ')');
  WriteLabelled(LineOf(SeparatorLabel), value);
  WriteLabelled(LineOf(LowercaseLabel), OnOff(config.lowercase));
  WriteLabelled(LineOf(UnpackedLabel), OnOff(config.unpackedNames));
  value.length = 0;
  AddTreeStyleLabel(value, HeldTreeStyle(image));
  WriteLabelled(LineOf(TreeLinesLabel), value);
}

void WriteSlots(const TargetImage& image) {
  for (uint8_t slot = 0; slot < GlyphSlotCount; ++slot) {
    auto glyphSlot = static_cast<GlyphSlot>(slot);
    ReportLine line{};
    Add(line, Indent);
    Add(line, Indent);
    AddSlotName(line, glyphSlot);
    PadTo(line, SlotBytesColumn);
    for (uint8_t i = 0; i < GlyphEntrySize; ++i) {
      if (i > 0) AddByte(line, ' ');
      AddHexByte(line, image.config.glyphSlots[slot][i]);
    }
    Add(line, Indent);
    AddByte(line, '[');
    bool readable = AddSlotText(line, image, glyphSlot);
    AddByte(line, ']');
    if (!readable) Add(line, DrawnByItsRole);
    WriteLine(line);
  }
}

void WritePreview(const TargetImage& image, bool longForms) {
  ReportLine lines[PreviewLineCount];
  bool readable = true;
  for (uint8_t i = 0; i < PreviewLineCount; ++i) {
    lines[i] = ReportLine{};
    Add(lines[i], Indent);
    Add(lines[i], Indent);
    readable &= AddPreviewLine(lines[i], image, i, longForms);
  }
  ReportLine heading{};
  Add(heading, Indent);
  if (longForms) Add(heading, LongFormsHeading);
  if (!longForms) Add(heading, ShortFormsHeading);
  if (!readable) Add(heading, DrawnByRoles);
  WriteLine(heading);
  for (const ReportLine& line : lines)
    WriteLine(line);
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

namespace {

constexpr auto PathEnd = Counted(": ");
constexpr auto Version = Counted("KAV ");
constexpr auto AsItIs = Counted(", as it is");
constexpr auto After = Counted(": after");
constexpr auto NotWritten = Counted(", not written");

// A text in the form the screen shows safely, in as many pieces as it needs.
template <uint8_t Max>
void WriteShown(const CountedString<Max>& text) {
  for (uint8_t at = 0; at < text.length;) {
    ReportLine piece{};
    at = static_cast<uint8_t>(
        at + AddShownText(piece, text.text + at, static_cast<uint8_t>(text.length - at)));
    WriteText(piece);
  }
}

// The whole report of an image, each line indented by two blanks.
void WriteImageReport(const TargetImage& image) {
  WriteSettings(image);
  WriteSlots(image);
  WritePreview(image, true);
  WritePreview(image, false);
}

void WriteOpening(const ReportSubject& subject) {
  WriteShown(subject.path);
  WriteText(PathEnd);
}

void WriteFailure(const ReportSubject&, LoadOutcome outcome) {
  WriteLine(LoadFailureText(outcome));
}

void WriteLoaded(const ReportSubject& subject, const TargetImage& image) {
  if (subject.dryRun) {
    WriteLine(Version, ProgramVersion, AsItIs);
  } else {
    WriteLine(Version, ProgramVersion);
  }
  WriteImageReport(image);
}

// "PATH: after -tj -c80, not written", then the report.
void WriteAfter(const ReportSubject& subject, const TargetImage& image) {
  WriteShown(subject.path);
  WriteLine(After, subject.optionWords, NotWritten);
  WriteImageReport(image);
}

void WriteClosing(const ReportSubject&) {}

}  // namespace

const ReportForm TextReport = {WriteOpening, WriteFailure, WriteLoaded, WriteAfter, WriteClosing};
