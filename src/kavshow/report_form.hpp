// The two forms of kavshow's report, text and JSON, each as the steps of a
// run call on it. A form only writes; the run loads and applies.
#pragma once

#include "cmdline/options.hpp"
#include "customize/target_file.hpp"
#include "kavshow/report_line.hpp"

// What the report is about, as the command line gave it.
struct ReportSubject {
  CountedString<TargetPathCapacity> path;
  ReportLine optionWords;  // " -tj -c80": the option words as given
  bool dryRun;             // options were given
  const ImageRequest* image;  // the disk image the path lies in, or null
};

struct ReportForm {
  void (*opening)(const ReportSubject& subject);  // before the target is opened
  void (*failure)(const ReportSubject& subject, LoadOutcome outcome);
  void (*loaded)(const ReportSubject& subject, const TargetImage& image);
  void (*after)(const ReportSubject& subject, const TargetImage& image);
  void (*closing)(const ReportSubject& subject);
  // The listing of the targets in an image: one after another, then its end
  // with how many there were.
  void (*listed)(const ReportSubject& subject, uint8_t volume, const WalkedPath& path,
                 const TargetImage& image, unsigned number);
  void (*listEnd)(const ReportSubject& subject, unsigned count);
};

extern const ReportForm TextReport;
extern const ReportForm JsonReport;  // on the host only: see JsonReportForm()

// The JSON form of the report where it can be given, else null: JSON text is
// UTF-8, which only the host makes of the glyphs. Each platform's
// glyph_text_*.cpp answers it.
const ReportForm* JsonReportForm();
