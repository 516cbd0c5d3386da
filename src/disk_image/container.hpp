// The container a disk lies in, recognised by its bytes: a raw image, the
// 32-byte header of FDI and HDI, the NHD header, a fixed or dynamic VHD, or
// D88's track and sector records. The disk inside is a run of bytes from 0;
// each of its bytes lies somewhere in the image, which MapDiskByte tells.
#pragma once

#include <stdint.h>

#include "disk_image/image_bytes.hpp"

enum class ContainerKind : uint8_t { Raw, Fdi, Hdi, Nhd, FixedVhd, DynamicVhd, D88 };

struct Disk {
  ContainerKind kind;
  uint64_t dataOffset;  // where the disk's byte 0 lies (all but a dynamic VHD and D88)
  uint64_t length;      // of the disk
  // The geometry the header names, 0 where it names none.
  uint32_t sectorSize;
  uint32_t sectorsPerTrack;
  uint32_t heads;
  // A dynamic VHD: its block allocation table and its blocks.
  uint64_t tableOffset;
  uint32_t tableEntries;
  uint32_t blockSize;
  uint32_t bitmapSize;
  // D88: the sectors of each track are found by their records.
  bool writeProtected;
};

// The name a problem gives the container.
const char* ContainerName(ContainerKind kind);

// Recognises the container; false, with the reason, for a format this
// layer reads none of (qcow2 and the like), or a header that does not fit
// the image.
bool ReadContainer(const ImageSource& image, Disk& disk, ImageProblem& problem);

// Where the disk's byte `at` lies in the image, and how many bytes from
// there lie on in one run. False beyond the disk; true with `zeros` for a
// byte that no block of a dynamic VHD holds, which reads as 0.
bool MapDiskByte(const ImageSource& image, const Disk& disk, uint64_t at, uint64_t& place,
                 uint64_t& run, bool& zeros);

// Reads the disk's bytes, run by run; false when any of them lies nowhere.
bool ReadDisk(const ImageSource& image, const Disk& disk, uint64_t at, void* to, uint32_t count);
