#include "tests/support/screens.hpp"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

bytes png_palette(const bytes& dac)
{
    bytes out;
    for (uint8_t v : dac) out.push_back(png_level(v));
    return out;
}

bytes default_dac()
{
    std::ifstream file(DEFAULT_PALETTE_FILE);
    bytes dac;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        int reg, r, g, b;
        if (sscanf(line.c_str(), "%d %d %d %d", &reg, &r, &g, &b) == 4)
            dac.insert(dac.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    }
    if (dac.size() != 768) throw std::runtime_error("cannot read the fixture " DEFAULT_PALETTE_FILE);
    return dac;
}

namespace {

struct spng_ctx_deleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

} // namespace

png_screen read_png(const std::string& path)
{
    png_screen s;
    const bytes png = read_file(path);
    if (png.empty()) {
        s.error = "no file, or an empty one";
        return s;
    }
    const std::unique_ptr<spng_ctx, spng_ctx_deleter> ctx(spng_ctx_new(0));
    spng_plte plte = {};
    size_t size = 0;
    int status = spng_set_png_buffer(ctx.get(), png.data(), png.size());
    if (status == 0) status = spng_get_ihdr(ctx.get(), &s.ihdr);
    if (status == 0) status = spng_get_plte(ctx.get(), &plte);
    if (status == 0) status = spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size);
    if (status == 0) {
        s.frame.resize(size);
        status = spng_decode_image(ctx.get(), s.frame.data(), size, SPNG_FMT_PNG, 0);
    }
    if (status != 0) {
        s.error = spng_strerror(status);
        return s;
    }
    for (uint32_t i = 0; i < plte.n_entries; ++i)
        s.palette.insert(s.palette.end(), {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
    return s;
}

png_screen snapped_screen(const std::string& snap, const std::string& file, const std::string& png,
                          std::chrono::milliseconds timeout)
{
    const program_output done = run({snap, png, file}, {}, timeout);
    EXPECT_EQ(done.code, 0) << done.err;
    png_screen s = read_png(png);
    unlink(png.c_str());
    return s;
}

std::string ilbmtoppm_pixels(const std::string& file, std::chrono::milliseconds timeout)
{
    const program_output netpbm = run({"/usr/bin/ilbmtoppm", file}, {}, timeout);
    EXPECT_EQ(netpbm.code, 0) << netpbm.err;
    std::istringstream header(netpbm.out);
    std::string magic;
    int w = 0, h = 0, most = 0;
    header >> magic >> w >> h >> most;
    EXPECT_EQ(magic + " " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(most), "P6 320 200 255");
    if (netpbm.code != 0 || !header || magic != "P6" || w != 320 || h != 200 || most != 255) return "";
    const size_t data = static_cast<size_t>(header.tellg()) + 1;
    EXPECT_EQ(netpbm.out.size(), data + 320 * 200 * 3);
    return netpbm.out.size() == data + 320 * 200 * 3 ? netpbm.out.substr(data) : "";
}
