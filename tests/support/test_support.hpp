// Made-up targets and small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <string>

#include "customize/target_image.hpp"
#include "fake_platform.hpp"

constexpr size_t ImageSize = 12272;
constexpr size_t ConfigStart = 11519;
constexpr size_t ConfigEnd = 11562;  // one past the block

// A made-up target: every byte a known filler, "1.32" at 477, and a
// configuration block whose bytes are all distinct from what the options
// write, so that a stray write shows.
Bytes MadeUpTarget();

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

// The stamp the made-up target carries on the machine below.
constexpr uint32_t TargetStamp = 0x5A3C6B21;

// The machine with a target "KAV.EXE" and the given command tail.
FakeDos MachineWithTarget(const std::string& tail, Bytes target = MadeUpTarget());

// Every option at once, and the made-up target after it.
extern const std::string AllOptions;
Bytes FullyCustomized();

// The usage text, as a user sees it (tests/golden/usage.txt).
extern const std::string UsageText;

// The bytes as iconv reads them in one character set and writes them in
// another; empty when it refuses them.
std::string IconvText(const std::string& bytes, const char* from, const char* to = "UTF-8");

// An image in memory from a file's bytes, and back.
TargetImage TargetImageOf(const Bytes& bytes);
Bytes BytesOf(const TargetImage& image);
