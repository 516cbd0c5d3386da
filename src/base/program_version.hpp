// The customizer's own version, shown in the usage banner; it is also the
// one version of the target that it accepts.
#pragma once

#include "base/counted_string.hpp"

constexpr auto ProgramVersion = Counted("1.32");
