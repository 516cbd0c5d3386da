// The DOS layer's reading of the device information word that 4400h gives:
// bit 7 tells a character device from a disk file. The words are those
// MS-DOS documents for each kind of handle: for a device, bit 7 set and the
// high byte the driver's attribute word's; for a file, bit 7 clear, bits 0
// to 5 its drive, bit 6 set until it is written, bit 11 a fixed disk, bit
// 14 no stamp on closing and bit 15 a file on a network drive.
#include <gtest/gtest.h>
#include <stdint.h>

#include "platform/dos/device_information.hpp"

namespace {

struct Handle {
  const char* what;
  uint16_t information;
  bool characterDevice;
};

constexpr Handle Handles[] = {
    {"the console (standard input and output, special, raw)", 0x80D3, true},
    {"NUL", 0x8084, true},
    {"a file on A:, written", 0x0000, false},
    {"a file on C:, written", 0x0002, false},
    {"a file on C:, not yet written", 0x0042, false},
    {"a file on a fixed disk D:, not yet written", 0x0843, false},
    {"a file on the network drive F:, not yet written", 0x8045, false},
    {"a file on the network drive F:, written", 0x8005, false},
    {"a file on the network drive F:, kept unstamped on closing", 0xC045, false},
};

TEST(DosDeviceInformation, Bit7AloneTellsADeviceFromADiskFile) {
  for (const Handle& handle : Handles) {
    EXPECT_EQ(IsCharacterDeviceWord(handle.information), handle.characterDevice)
        << handle.what << ": " << std::hex << std::showbase << handle.information;
  }
}

}  // namespace
