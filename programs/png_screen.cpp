#include "programs/png_screen.hpp"

#include <errno.h>
#include <spng.h>
#include <stdio.h>
#include <string.h>

#include <memory>

#include "programs/dac_colour.hpp"

namespace {

struct spng_ctx_deleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Encodes to file; the PNG library's reason on failure.
bool encode(const hosted_vga_state& vga, FILE* file, std::string& error)
{
    const std::unique_ptr<spng_ctx, spng_ctx_deleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    spng_ihdr ihdr = {};
    ihdr.width = frame_width;
    ihdr.height = frame_height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;

    spng_plte plte = {};
    plte.n_entries = dac_registers;
    for (uint16_t i = 0; i < dac_registers; ++i) {
        plte.entries[i].red = dac_component_8bit(vga.dac[i * 3]);
        plte.entries[i].green = dac_component_8bit(vga.dac[i * 3 + 1]);
        plte.entries[i].blue = dac_component_8bit(vga.dac[i * 3 + 2]);
    }

    // Filters help little on palette pictures (a pixel is a register number, not a level
    // that changes smoothly), so the rows go unfiltered, and deflate's fastest level keeps a
    // screenshot quick.
    int status = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    if (status == 0) status = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    if (status == 0) status = spng_set_png_file(ctx.get(), file);
    if (status == 0) status = spng_set_ihdr(ctx.get(), &ihdr);
    if (status == 0) status = spng_set_plte(ctx.get(), &plte);
    if (status == 0)
        status = spng_encode_image(ctx.get(), vga.frame, frame_size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (status != 0) error = spng_strerror(status);
    return status == 0;
}

} // namespace

bool write_png_screen(const hosted_vga_state& vga, const char* path, std::string& error)
{
    FILE* file = fopen(path, "wb");
    if (!file) {
        error = strerror(errno);
        return false;
    }
    bool written = encode(vga, file, error);
    if (fclose(file) != 0 && written) {
        error = strerror(errno);
        written = false;
    }
    // Leave no half-written picture behind.
    if (!written) remove(path);
    return written;
}
