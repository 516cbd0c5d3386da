// The report as one JSON object on one line, for scripts.
#include "process/standard_output.hpp"
#include "kavshow/report.hpp"
#include "kavshow/report_form.hpp"
#include "base/utf8.hpp"

namespace {

constexpr bool LongThenShort[] = {true, false};

void AddEscape(ReportLine& line, uint32_t code) {
  Add(line, Counted("\\u"));
  AddHexByte(line, static_cast<uint8_t>(code >> 8));
  AddHexByte(line, static_cast<uint8_t>(code & 0xFF));
}

// Adds the character that `text` (of `count` bytes) begins with as JSON
// string content, and gives how many bytes it took. `utf8` text is read as
// UTF-8: a byte that is not becomes U+FFFD and clears `wellFormed`. Other
// text is read a byte a character, each byte from 80h on standing for the
// character of that number. Control characters are escaped.
uint8_t AddJsonCharacter(ReportLine& line, const unsigned char* text, unsigned count, bool utf8,
                         bool& wellFormed) {
  uint32_t code = text[0];
  uint8_t length = 1;
  if (utf8 && code >= 0x80) {
    length = Utf8Character(text, count, code);
    if (length == 0) {
      wellFormed = false;
      AddEscape(line, 0xFFFD);
      return 1;
    }
  }
  if (code == '"' || code == '\\') {
    AddByte(line, '\\');
    AddByte(line, static_cast<unsigned char>(code));
  } else if (IsControlCharacter(code) || (!utf8 && code >= 0x80)) {
    AddEscape(line, code);
  } else {
    AddBytes(line, text, length);
  }
  return length;
}

// A JSON string of a few bytes, in the line.
void AddJsonString(ReportLine& line, const unsigned char* bytes, unsigned count, bool utf8) {
  bool wellFormed = true;
  AddByte(line, '"');
  for (unsigned at = 0; at < count;)
    at += AddJsonCharacter(line, bytes + at, count - at, utf8, wellFormed);
  AddByte(line, '"');
}

// A text from outside (the target's path) as a JSON string of UTF-8, written
// out in as many pieces as it needs. False when a byte was not UTF-8.
bool WriteJsonText(const unsigned char* text, unsigned count) {
  constexpr uint8_t WidestForm = 12;  // two escapes
  ReportLine line{};
  AddByte(line, '"');
  bool wellFormed = true;
  for (unsigned at = 0; at < count;) {
    if (line.length + WidestForm > static_cast<int>(sizeof line.text)) {
      WriteText(line);
      line.length = 0;
    }
    at += AddJsonCharacter(line, text + at, count - at, true, wellFormed);
  }
  AddByte(line, '"');
  WriteText(line);
  return wellFormed;
}

// A text from outside under its key, and where it is not UTF-8, its bytes
// as well under the key with "Bytes" after it: `"path":"…","pathBytes":[…]`.
void WriteJsonBytes(const char* before, const char* key, const unsigned char* text,
                    uint8_t count) {
  ReportLine line{};
  AppendText(line, before);
  AddByte(line, '"');
  AppendText(line, key);
  Add(line, Counted("\":"));
  WriteText(line);
  if (WriteJsonText(text, count)) return;
  line.length = 0;
  AddByte(line, ',');
  AddByte(line, '"');
  AppendText(line, key);
  Add(line, Counted("Bytes\":["));
  for (uint8_t i = 0; i < count; ++i) {
    if (line.length > static_cast<int>(sizeof line.text) - 4) {  // room for ",255"
      WriteText(line);
      line.length = 0;
    }
    if (i > 0) AddByte(line, ',');
    AddDecimal(line, text[i]);
  }
  if (line.length == static_cast<int>(sizeof line.text)) {  // no room left for the "]"
    WriteText(line);
    line.length = 0;
  }
  AddByte(line, ']');
  WriteText(line);
}

// The object's start: the image where the path lies in one, and the path.
void WriteJsonPath(const ReportSubject& subject) {
  const char* before = "{";
  if (subject.image != nullptr) {
    WriteJsonBytes(before, "image", subject.image->name, subject.image->nameLength);
    before = ",";
  }
  WriteJsonBytes(before, "path", subject.path.text, subject.path.length);
}

template <uint8_t Max>
void AddJsonString(ReportLine& line, const CountedString<Max>& bytes, bool utf8) {
  AddJsonString(line, bytes.text, bytes.length, utf8);
}

void AddBoolean(ReportLine& line, bool value) {
  if (value) {
    Add(line, Counted("true"));
  } else {
    Add(line, Counted("false"));
  }
}

void AddOnOff(ReportLine& line, uint8_t value) {
  Add(line, Counted("{\"on\":"));
  AddBoolean(line, value != 0);
  Add(line, Counted(",\"byte\":"));
  AddDecimal(line, value);
  AddByte(line, '}');
}

// "treeLines": the set the six slots hold, or null for none of the sets.
void AddTreeLines(ReportLine& line, const TargetImage& image) {
  Add(line, Counted(",\"treeLines\":"));
  TreeStyle style = HeldTreeStyle(image);
  if (style == TreeStyle::None) {
    Add(line, Counted("null"));
    return;
  }
  ReportLine label{};
  AddTreeStyleLabel(label, style);
  AddJsonString(line, label, false);
}

void WriteSettingsHead(const TargetImage& image) {
  const TargetConfig& config = image.config;
  ReportLine line{};
  Add(line, Counted("{\"columns\":"));
  AddDecimal(line, config.columns);
  Add(line, Counted(",\"rows\":"));
  AddDecimal(line, config.rows);
  Add(line, Counted(",\"pathSeparator\":"));
  AddJsonString(line, &config.pathSeparator, 1, false);
  Add(line, Counted(",\"switchCharacter\":"));
  AddJsonString(line, &config.switchChar, 1, false);
  Add(line, Counted(",\"lowercase\":"));
  AddOnOff(line, config.lowercase);
  Add(line, Counted(",\"unpackedNames\":"));
  AddOnOff(line, config.unpackedNames);
  AddTreeLines(line, image);
  WriteText(line);
}

void WriteSlot(const TargetImage& image, uint8_t slot) {
  auto glyphSlot = static_cast<GlyphSlot>(slot);
  ReportLine line{};
  if (slot > 0) AddByte(line, ',');
  Add(line, Counted("{\"slot\":\""));
  AddSlotName(line, glyphSlot);
  Add(line, Counted("\",\"bytes\":["));
  for (uint8_t i = 0; i < GlyphEntrySize; ++i) {
    if (i > 0) AddByte(line, ',');
    AddDecimal(line, image.config.glyphSlots[slot][i]);
  }
  Add(line, Counted("],\"text\":"));
  ReportLine text{};
  bool readable = AddSlotText(text, image, glyphSlot);
  AddJsonString(line, text, true);
  Add(line, Counted(",\"drawnByRole\":"));
  AddBoolean(line, !readable);
  AddByte(line, '}');
  WriteText(line);
}

void WriteTree(const TargetImage& image, bool longForms) {
  if (longForms) {
    WriteText(Counted("\"long\":["));
  } else {
    WriteText(Counted(",\"short\":["));
  }
  for (uint8_t i = 0; i < PreviewLineCount; ++i) {
    ReportLine text{};
    AddPreviewLine(text, image, i, longForms);
    ReportLine line{};
    if (i > 0) AddByte(line, ',');
    AddJsonString(line, text, true);
    WriteText(line);
  }
  WriteText(Counted("]"));
}

void WriteSettings(const TargetImage& image) {
  WriteSettingsHead(image);
  WriteText(Counted(",\"slots\":["));
  for (uint8_t slot = 0; slot < GlyphSlotCount; ++slot)
    WriteSlot(image, slot);
  WriteText(Counted("],\"tree\":{"));
  for (bool longForms : LongThenShort)
    WriteTree(image, longForms);
  WriteText(Counted("}}"));
}

void WriteNothing(const ReportSubject&) {}

// A target not loaded has the keys of one that was, with nothing in them.
void WriteFailure(const ReportSubject& subject, LoadOutcome outcome) {
  WriteJsonPath(subject);
  ReportLine line{};
  Add(line, Counted(",\"result\":"));
  AddJsonString(line, LoadFailureText(outcome), false);
  Add(line, Counted(",\"version\":null,\"settings\":null"));
  if (subject.dryRun) Add(line, Counted(",\"after\":null,\"written\":false"));
  AddByte(line, '}');
  WriteLine(line);
}

void WriteLoaded(const ReportSubject& subject, const TargetImage& image) {
  WriteJsonPath(subject);
  ReportLine line{};
  Add(line, Counted(",\"result\":\"loaded\",\"version\":"));
  AddJsonString(line, ProgramVersion, false);
  Add(line, Counted(",\"settings\":"));
  WriteText(line);
  WriteSettings(image);
}

void WriteAfter(const ReportSubject&, const TargetImage& image) {
  WriteText(Counted(",\"after\":"));
  WriteSettings(image);
  WriteText(Counted(",\"written\":false"));
}

void WriteClosing(const ReportSubject&) {
  WriteLine(Counted("}"));
}

// The listing of an image: {"image":…,"targets":[{"volume":1,"path":…,
// "shortPath":…,"treeLines":…,"columns":80,"rows":25},…]}.
void WriteListed(const ReportSubject& subject, uint8_t volume, const WalkedPath& path,
                 const TargetImage& image, unsigned number) {
  if (number == 1) {
    WriteJsonBytes("{", "image", subject.image->name, subject.image->nameLength);
    WriteText(Counted(",\"targets\":["));
  }
  ReportLine line{};
  if (number > 1) AddByte(line, ',');
  Add(line, Counted("{\"volume\":"));
  AddDecimal(line, volume);
  WriteText(line);
  WriteJsonBytes(",", "path", path.shown.text, path.shown.length);
  WriteJsonBytes(",", "shortPath", path.shortNames.text, path.shortNames.length);
  line.length = 0;
  AddTreeLines(line, image);
  Add(line, Counted(",\"columns\":"));
  AddDecimal(line, image.config.columns);
  Add(line, Counted(",\"rows\":"));
  AddDecimal(line, image.config.rows);
  AddByte(line, '}');
  WriteText(line);
}

void WriteListEnd(const ReportSubject& subject, unsigned count) {
  if (count == 0) {
    WriteJsonBytes("{", "image", subject.image->name, subject.image->nameLength);
    WriteText(Counted(",\"targets\":["));
  }
  WriteLine(Counted("]}"));
}

}  // namespace

const ReportForm JsonReport = {WriteNothing, WriteFailure, WriteLoaded, WriteAfter,
                               WriteClosing, WriteListed,  WriteListEnd};
