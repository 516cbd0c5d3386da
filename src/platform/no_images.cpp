// The disk-image services of a platform that is given no image (DOS):
// no image is asked for, so the program works on files
// alone, and nothing here is reached.
#include "platform/platform.hpp"

const ImageRequest* RequestedImage() {
  return nullptr;
}

bool OpenImageToRead(OpenedFile&) {
  return false;
}

WriteOpenOutcome OpenImageToWrite(const FileIdentity&, OpenedFile&) {
  return WriteOpenOutcome::NotOpened;
}

uint32_t ReadFileAt(FileHandle, uint64_t, void*, uint32_t) {
  return 0;
}

uint32_t WriteFileAt(FileHandle, uint64_t, const void*, uint32_t) {
  return 0;
}
