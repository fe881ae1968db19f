/* VGAVIEW.EXE: an MZ executable of the small model. ld writes it as an ELF file, so that
 * --gc-sections can drop what nothing calls (a flat binary's link keeps every section), and
 * objcopy makes that the flat file, each section at its load address.
 *
 * The image that MS-DOS loads behind the 32-byte header is the code segment, padded to a
 * paragraph, then the initialised part of the data segment. Both segments have their own
 * addresses from 0: CS is the image's first paragraph, and DS = SS = ES the paragraph that
 * follows the code. The data segment holds the constants, the initialised data, the
 * uninitialised storage (zeroed by the start-up) and the stack, all in 64 KiB. Nothing
 * needs relocating: the start-up takes the data segment from SS.
 */
OUTPUT_FORMAT(elf32-i386)
ENTRY(start)

/* The compiled code pushes 32-bit registers, and the video BIOS and hardware interrupts
   run on this stack too. */
stack_size = 512;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                          /* "MZ" */
        SHORT(file_size % 512)                 /* bytes in the last 512-byte page */
        SHORT((file_size + 511) / 512)         /* pages in the file */
        SHORT(0)                               /* relocations */
        SHORT(header_size / 16)                /* header paragraphs */
        SHORT(extra_paragraphs)                /* minimum allocation past the image */
        SHORT(extra_paragraphs)                /* maximum allocation: no more is used */
        SHORT(data_paragraph)                  /* initial SS, relative to the image */
        SHORT(stack_top)                       /* initial SP */
        SHORT(0)                               /* checksum, unused */
        SHORT(start)                           /* initial IP */
        SHORT(0)                               /* initial CS, relative to the image */
        SHORT(28)                              /* relocation table offset: an empty table */
        SHORT(0)                               /* overlay number */
        LONG(0)                                /* pad to 32 bytes */
    }
    header_size = SIZEOF(.header);

    .text 0 : AT(header_size)
    {
        KEEP(*(.start))
        *(.text .text.*)
        . = ALIGN(16);
    }
    data_paragraph = SIZEOF(.text) / 16;

    .data 0 : AT(header_size + SIZEOF(.text))
    {
        *(.rodata .rodata.*)
        *(.data .data.*)
    }

    .bss (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;

    stack_top = ALIGN(__bss_end, 4) + stack_size;
    ASSERT(stack_top < 0x10000,
           "VGAVIEW.EXE: constants, data, storage and stack do not fit in one 64 KiB segment")

    file_size = header_size + SIZEOF(.text) + SIZEOF(.data);
    /* Memory past the loaded image: the rest of the data segment up to the stack's top. */
    extra_paragraphs = (stack_top - SIZEOF(.data) + 15) / 16;

    /* The ELF link's own tables, empty in a program without relocations, go too. */
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.got*) *(.rel.*) *(.iplt) *(.igot.plt) }
}
