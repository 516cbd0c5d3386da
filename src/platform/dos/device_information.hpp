// The device information word that MS-DOS gives for a handle (4400h, in DX):
// bit 7 is set for a character device (the console 80D3h, NUL 8084h) and
// clear for a disk file (0002h, 0042h).
#pragma once

#include <stdint.h>

constexpr uint16_t CharacterDeviceBit = 0x0080;

constexpr bool IsCharacterDeviceWord(uint16_t information) {
  return (information & CharacterDeviceBit) != 0;
}
