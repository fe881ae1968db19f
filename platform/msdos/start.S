// The program's entry. MS-DOS has loaded the image, set SS:SP from the header and left DS
// and ES pointing at the program segment prefix. The data segment is SS: the header puts
// the stack at the top of it.
        .code16
        .section .start, "ax"
        .globl start
start:
        cld
        movw    %ds, %dx                // the prefix, kept for dos_prefix_byte
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        // The compiled code addresses the stack through ESP: its high half must be zero.
        movzwl  %sp, %esp

        // MS-DOS leaves memory as it was: zero the uninitialised storage, picture_buffer
        // among it.
        movw    $__bss_start, %di
        movw    $__bss_size, %cx
        xorb    %al, %al
        rep stosb

        movw    %dx, prefix_segment
        calll   msdos_viewer_entry      // viewer_main(), which never returns
