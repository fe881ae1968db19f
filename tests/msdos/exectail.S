// EXECTAIL.COM NAME: runs VGAVIEW.EXE with the bytes of the file NAME as its command tail,
// exactly (at most 126 of them), through INT 21h function 4B00h. It serves the tails that
// a shell line cannot give: a lone blank, blanks at the end (the shell trims them), a first
// character that is not a blank (the shell puts a blank in front). Return code 0, or 1 when
// the file cannot be read or the program not started.
        .code16
        .text
        .globl start
start:
        cld
        movw    $stack_top, %sp
        // Give back the memory past this program, for the one that it starts.
        movb    $0x4A, %ah
        movw    $0x1000, %bx            // 64 KiB
        int     $0x21
        jc      failed

        movb    0x80, %bl               // the tail's name, closed by a zero byte
        xorb    %bh, %bh
        movb    $0, 0x81(%bx)

        movw    $0x3D00, %ax            // read the tail into place
        movw    $0x82, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        movb    $0x3F, %ah
        movw    $tail_capacity, %cx
        movw    $tail + 1, %dx
        int     $0x21
        jc      failed
        movb    %al, tail
        movw    %ax, %si
        movb    $0x0D, tail + 1(%si)
        movb    $0x3E, %ah
        int     $0x21

        movw    %cs, %ax                // the parameter block: the tail and the two FCBs
        movw    %ax, block_tail + 2
        movw    %ax, block_fcb1 + 2
        movw    %ax, block_fcb2 + 2
        movw    $0x4B00, %ax
        movw    $program, %dx
        movw    $block, %bx
        int     $0x21
        // The registers are the started program's now; the stack and segments are this one's.
        movw    %cs, %bx
        cli
        movw    %bx, %ss
        movw    $stack_top, %sp
        sti
        movw    %bx, %ds
        movw    %bx, %es
        jc      failed
        movw    $0x4C00, %ax
        int     $0x21

failed:
        movw    $0x4C01, %ax
        int     $0x21

program:
        .asciz  "VGAVIEW.EXE"
block:
        .word   0                       // the environment: a copy of this one's
block_tail:
        .word   tail, 0
block_fcb1:
        .word   0x5C, 0
block_fcb2:
        .word   0x6C, 0

        .bss
        tail_capacity = 126
tail:   .skip   1 + tail_capacity + 1
        .balign 2
        .skip   256
stack_top:
