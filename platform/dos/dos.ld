/* INSTALL.EXE, small model.
 *
 *   file offset 0      the 32-byte MZ header, written here
 *   file offset 32     code, linked at offset 0 of CS (the load segment)
 *   next paragraph     .rodata and .data, linked at offset 0 of the data
 *                      segment; .bss, the near heap and the stack follow it
 *                      in memory, all inside one 64 KB segment
 *
 * DOS loads the image behind the PSP and sets SS:SP from the header; SS is
 * given relative to the load segment, so no relocation is needed and the
 * startup copies SS into DS and ES.  MAXALLOC equals MINALLOC: the program
 * asks DOS for its 64 KB data segment and nothing more, which leaves the
 * rest of memory to INT 21h AH=48h (the screen copies).
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_size = 4096;
__stack_top = 0xFFF0;       /* real mode wraps at 64 KB: keep ESP below it */

SECTIONS
{
    .text 0 : AT(32) {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    __code_size = SIZEOF(.text);
    __data_paragraph = (__code_size + 15) / 16;

    .data 0 : AT(32 + __data_paragraph * 16) {
        /* Nothing may lie at DS:0, the address that equals a null pointer. */
        KEEP(*(.null_guard))
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
        . = ALIGN(2);
    }
    __data_size = SIZEOF(.data);

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    __heap_start = __bss_end;
    __heap_end = __stack_top - __stack_size;

    __image_size = 32 + __data_paragraph * 16 + __data_size;
    /* Memory beyond the load image: the rest of the 64 KB data segment. */
    __extra_paragraphs = 0x1000 - (__data_size + 15) / 16;

    .header 0 : AT(0) {
        SHORT(0x5A4D)                          /* "MZ" */
        SHORT(__image_size % 512)              /* bytes in the last page */
        SHORT((__image_size + 511) / 512)      /* pages of 512 bytes */
        SHORT(0)                               /* relocations */
        SHORT(2)                               /* header paragraphs */
        SHORT(__extra_paragraphs)              /* MINALLOC */
        SHORT(__extra_paragraphs)              /* MAXALLOC */
        SHORT(__data_paragraph)                /* SS, relative */
        SHORT(__stack_top)                     /* SP */
        SHORT(0)                               /* checksum */
        SHORT(_start)                          /* IP */
        SHORT(0)                               /* CS, relative */
        SHORT(0x1C)                            /* relocation table */
        SHORT(0)                               /* overlay */
        LONG(0)
    }

    /DISCARD/ : {
        *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) *(.gnu*)
    }
}

ASSERT(__code_size <= 0x10000, "code does not fit its 64 KB segment")
ASSERT(__bss_end <= __heap_end, "static data and the stack do not fit the 64 KB data segment")
