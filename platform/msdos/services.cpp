// The MS-DOS (INT 21h) and video BIOS (INT 10h) services, called for real, and the mode 13h
// frame at segment A000h.
//
// gcc's 16-bit code runs with DS = SS = ES = the data segment and knows nothing of segments,
// so three rules hold throughout:
// - each wrapper declares every register that its service changes, and the flags, as an
//   output or a clobber;
// - gcc addresses memory with 32-bit registers, so offsets go into the assembly as 32-bit
//   operands, zero-extended;
// - memory outside the data segment (the prefix, the frame) is reached through a segment
//   register inside the assembly, never through a pointer.
#include <stdint.h>

#include "platform/dos.hpp"
#include "platform/program.hpp"
#include "video/video.hpp"

extern "C" {

// The program segment prefix's segment, stored by the start-up.
uint16_t prefix_segment;

// The start-up's way into the viewer, under a name that the assembly can spell: the compiler
// resolves viewer_main itself, so a change of its declaration fails here, not at run time.
[[noreturn]] void msdos_viewer_entry()
{
    viewer_main();
}

}

namespace {

constexpr uint16_t vga_frame_segment = 0xA000;

// A data segment address as the 32-bit offset that the assembly takes.
uint32_t offset_of(const void* p)
{
    return reinterpret_cast<uint32_t>(p);
}

} // namespace

uint8_t dos_prefix_byte(uint8_t offset)
{
    // FS serves as the prefix's segment: the compiled code never uses it.
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\t"
                 "movb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(prefix_segment), "r"(static_cast<uint32_t>(offset)));
    return value;
}

bool dos_open_file(const char* name, uint8_t mode, uint16_t& handle)
{
    uint16_t ax = static_cast<uint16_t>(0x3D00 | mode);
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "d"(offset_of(name))
                 : "memory");
    if (failed) return false;
    handle = ax;
    return true;
}

bool dos_move_file_pointer(uint16_t handle, uint8_t origin, uint16_t& position_high,
                           uint16_t& position_low)
{
    // The offset CX:DX is 0; the new position comes back in DX:AX.
    uint16_t ax = static_cast<uint16_t>(0x4200 | origin);
    uint16_t dx = 0;
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "+d"(dx), "=@ccc"(failed)
                 : "b"(handle), "c"(0));
    if (failed) return false;
    position_high = dx;
    position_low = ax;
    return true;
}

bool dos_read_file(uint16_t handle, uint8_t* destination, uint16_t count, uint16_t& delivered)
{
    uint16_t ax = 0x3F00;
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(handle), "c"(count), "d"(offset_of(destination))
                 : "memory");
    if (failed) return false;
    delivered = ax;
    return true;
}

bool dos_close_file(uint16_t handle)
{
    uint16_t ax = 0x3E00;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "b"(handle));
    return !failed;
}

void dos_terminate(uint8_t return_code)
{
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | return_code)));
    __builtin_unreachable();
}

void bios_set_video_mode(uint8_t mode)
{
    // AH = 00h. Some BIOSes lose BP as they clear the screen, and AL may come back changed.
    uint16_t ax = mode;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x10\n\t"
                 "popl %%ebp"
                 : "+a"(ax));
}

void bios_set_dac_block(uint8_t first, uint16_t count, const uint8_t* table)
{
    // The table is at ES:DX; ES is the data segment.
    asm volatile("int $0x10"
                 :
                 : "a"(static_cast<uint16_t>(0x1012)), "b"(static_cast<uint16_t>(first)),
                   "c"(count), "d"(offset_of(table))
                 : "memory");
}

void bios_default_palette_loading(uint8_t setting)
{
    // AL comes back as 12h when the function is supported.
    uint16_t ax = static_cast<uint16_t>(0x1200 | setting);
    asm volatile("int $0x10" : "+a"(ax) : "b"(static_cast<uint16_t>(0x31)));
}


// The frame is written with ES at A000h, given back to the data segment after.
void vga_frame_fill(uint16_t offset, uint8_t value, uint16_t count)
{
    uint32_t di = offset;
    uint32_t cx = count;
    asm volatile("movw %%es, %%dx\n\t"
                 "movw %w[segment], %%es\n\t"
                 "rep stosb\n\t"
                 "movw %%dx, %%es"
                 : "+D"(di), "+c"(cx)
                 : "a"(value), [segment] "r"(vga_frame_segment)
                 : "edx");
}

void vga_frame_copy(uint16_t offset, const uint8_t* source, uint16_t count)
{
    uint32_t di = offset;
    uint32_t si = offset_of(source);
    uint32_t cx = count;
    asm volatile("movw %%es, %%dx\n\t"
                 "movw %w[segment], %%es\n\t"
                 "rep movsb\n\t"
                 "movw %%dx, %%es"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : [segment] "r"(vga_frame_segment)
                 : "edx", "memory");
}
