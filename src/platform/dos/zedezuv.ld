/* A DOS .EXE in the tiny model. The 32-byte MZ header is written here; CS
   and SS of FFF0h put CS = DS = SS = the program segment prefix once DOS has
   loaded the file, with the code at 100h, as in a .COM program. What DOS
   must add beyond the file (.bss and the stack) is asked for as the
   minimum and maximum allocation. The whole must fit in one 64 KiB segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

ProgramSegmentPrefix = 0;
StackSize = 16384;
HeaderSize = 32;
LoadOffset = 0x100;

SECTIONS
{
  .header LoadOffset - HeaderSize : {
    SHORT(0x5A4D)                       /* "MZ" */
    SHORT(FileSize % 512)               /* bytes in the last page */
    SHORT((FileSize + 511) / 512)       /* pages */
    SHORT(0)                            /* relocations */
    SHORT(HeaderSize / 16)              /* header paragraphs */
    SHORT(ExtraParagraphs)              /* minimum allocation */
    SHORT(ExtraParagraphs)              /* maximum allocation */
    SHORT(0xFFF0)                       /* SS */
    SHORT(StackTop)                     /* SP */
    SHORT(0)                            /* checksum */
    SHORT(LoadOffset)                   /* IP */
    SHORT(0xFFF0)                       /* CS */
    SHORT(0x1C)                         /* relocation table */
    SHORT(0)                            /* overlay */
    LONG(0)
  }
  .text LoadOffset : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* What the linker makes for dynamic linking, which this program has none of. */
  .got : { *(.got .got.plt .igot.plt .iplt) }
  .rel : { *(.rel.*) }
  ASSERT(SIZEOF(.got) == 0 && SIZEOF(.rel) == 0, "the program needs dynamic relocations")
  ImageEnd = .;
  .bss (NOLOAD) : ALIGN(2) {
    BssStart = .;
    *(.bss .bss.*)
    *(COMMON)
    BssEnd = .;
  }
  StackTop = ALIGN(BssEnd, 2) + StackSize;
  FileSize = HeaderSize + ImageEnd - LoadOffset;
  ExtraParagraphs = (StackTop - ImageEnd + 15) / 16;
  ASSERT(StackTop <= 0xFFFE, "the program, its data and its stack do not fit in 64 KiB")

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
