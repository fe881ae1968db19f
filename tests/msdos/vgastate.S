// VGASTATE.COM, the tests' view of the VGA after a program has run.
//   VGASTATE NAME  writes to the file NAME: the 64,000 bytes of the mode 13h frame at A000h,
//                  the 256 DAC registers (INT 10h 1017h, 768 bytes), the current mode
//                  (INT 10h 0Fh) and the VGA flags byte of the BIOS data area (0040:0089).
//   VGASTATE -     switches default palette loading during mode set off (INT 10h 1201h,
//                  BL = 31h), so that a test sees whether the program ran switches it on.
// The name runs from the tail's second character to its carriage return. Nothing else of
// the machine is changed. Return code 0, or 1 when the file cannot be written.
        .code16
        .text
        .globl start
start:
        cld
        // Close the name with a zero byte in place of the carriage return.
        movb    0x80, %bl
        xorb    %bh, %bh
        movb    $0, 0x81(%bx)

        cmpw    $0x2D20, 0x81           // " -"
        jne     dump
        cmpb    $2, %bl
        jne     dump
        movw    $0x1201, %ax
        movb    $0x31, %bl
        int     $0x10
        movw    $0x4C00, %ax
        int     $0x21

dump:
        movw    $0x1017, %ax            // DAC registers 0 to 255 to ES:DX
        xorw    %bx, %bx
        movw    $256, %cx
        movw    $dac, %dx
        int     $0x10

        movb    $0x0F, %ah              // AL: the current mode
        int     $0x10
        movb    %al, mode

        pushw   %es
        movw    $0x40, %ax
        movw    %ax, %es
        movb    %es:0x89, %al
        popw    %es
        movb    %al, flags

        movb    $0x3C, %ah              // create the file
        xorw    %cx, %cx
        movw    $0x82, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx

        pushw   %ds                     // the frame, from A000:0000
        movw    $0xA000, %ax
        movw    %ax, %ds
        xorw    %dx, %dx
        movw    $64000, %cx
        movb    $0x40, %ah
        int     $0x21
        popw    %ds
        jc      failed
        cmpw    $64000, %ax
        jne     failed

        movb    $0x40, %ah              // the DAC, the mode and the flags
        movw    $state_size, %cx
        movw    $dac, %dx
        int     $0x21
        jc      failed
        cmpw    $state_size, %ax
        jne     failed

        movb    $0x3E, %ah
        int     $0x21
        jc      failed
        movw    $0x4C00, %ax
        int     $0x21

failed:
        movw    $0x4C01, %ax
        int     $0x21

        .bss
dac:    .skip   768
mode:   .skip   1
flags:  .skip   1
        state_size = . - dac
