# Builds ZEDEZUV.EXE for MS-DOS in real mode with the host's g++: -m16 makes
# 32-bit code that runs in a 16-bit segment (a 386 or later), linked by GNU ld
# into an MZ executable whose header the linker script writes. Arguments and
# small results go in registers and the program is optimized as a whole:
# every byte counts under DOS.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT
  "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie \
-fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector \
-ffunction-sections -fdata-sections -fomit-frame-pointer -mpreferred-stack-boundary=2 \
-mregparm=3 -freg-struct-return -fno-jump-tables -malign-data=abi -flto")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--orphan-handling=error -Wl,--build-id=none -Wl,--no-warn-rwx-segments")

set(ZEDEZUV_DOS ON CACHE BOOL "Build the MS-DOS program" FORCE)
