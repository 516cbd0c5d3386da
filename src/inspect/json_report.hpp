// The report as one JSON object on one line, for scripts (host only).
#pragma once

#include "customize/customize_target.hpp"

// The loaded target's settings, and with `after` also those after Options.
void WriteJsonReport(LoadOutcome outcome, bool after);
