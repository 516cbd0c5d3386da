// kavshow's report as text for the screen: the settings, the six slots
// with their bytes, and the tree drawn with the long and the short forms.
#include "customize/target_file.hpp"
#include "kavshow/report.hpp"
#include "kavshow/report_form.hpp"
#include "process/standard_output.hpp"

namespace {

// The columns at which a setting's value and a slot's bytes begin.
constexpr uint8_t LabelWidth = 25;
constexpr uint8_t SlotBytesColumn = 17;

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

// The path, after the image's name where it lies in an image.
void WriteSubject(const ReportSubject& subject) {
  if (subject.image != nullptr) {
    CountedString<255> name;
    name.assign(subject.image->name, subject.image->nameLength);
    WriteShown(name);
    WriteText(ImageSeparator);
  }
  WriteShown(subject.path);
}

void WriteOpening(const ReportSubject& subject) {
  WriteSubject(subject);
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
  WriteSubject(subject);
  WriteLine(After, subject.optionWords, NotWritten);
  WriteImageReport(image);
}

void WriteClosing(const ReportSubject&) {}

constexpr auto VolumeWord = Counted(", volume ");
constexpr auto ColumnsWord = Counted(" columns, ");
constexpr auto RowsWord = Counted(" rows");
constexpr auto NoneInIt = Counted(": no KAV.EXE 1.32 in it, no file of 12,272 bytes with 1.32 at 477");

// "DISK.IMG, volume 1, \DOS\KAV.EXE: IBM-PC, 80 columns, 25 rows"
void WriteListed(const ReportSubject& subject, uint8_t volume, const WalkedPath& path,
                 const TargetImage& image, unsigned) {
  CountedString<255> name;
  name.assign(subject.image->name, subject.image->nameLength);
  WriteShown(name);
  ReportLine line{};
  Add(line, VolumeWord);
  AddDecimal(line, volume);
  Add(line, Counted(", "));
  WriteText(line);
  WriteShown(path.shown);
  line.length = 0;
  Add(line, PathEnd);
  AddTreeStyleLabel(line, HeldTreeStyle(image));
  Add(line, Counted(", "));
  AddDecimal(line, image.config.columns);
  Add(line, ColumnsWord);
  AddDecimal(line, image.config.rows);
  Add(line, RowsWord);
  WriteLine(line);
}

void WriteListEnd(const ReportSubject& subject, unsigned count) {
  if (count != 0) return;
  CountedString<255> name;
  name.assign(subject.image->name, subject.image->nameLength);
  WriteShown(name);
  WriteLine(NoneInIt);
}

}  // namespace

const ReportForm TextReport = {WriteOpening, WriteFailure, WriteLoaded, WriteAfter,
                               WriteClosing, WriteListed,  WriteListEnd};
