// Holds a file open for writing as an editor might, until its standard
// input ends: for the tests under Wine. It shares reads only (no other
// writer), or, with "share-write", writing too.
// usage: hold-open.exe PATH [share-write]   (prints "held" once it is open)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 && argc != 3) return 2;
  DWORD sharing = argc == 3 ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD moved = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\r\n", 6, &moved, nullptr);
  char byte;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &moved, nullptr) && moved == 1) {
  }
  CloseHandle(file);
  return 0;
}
