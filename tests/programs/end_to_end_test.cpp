// The built programs on real files, their screens read back from vgaview-snap's PNG and
// cross-checked with an independent decoder (ffmpeg).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/byterun1_model.hpp"
#include "tests/support/iff_fixtures.hpp"
#include "tests/support/oracles.hpp"
#include "tests/support/program_runs.hpp"
#include "tests/support/screens.hpp"

namespace {

const bytes cleared_frame(64000, 0);

class programs : public testing::Test {
protected:
    // vgaview-snap on the words, and the screen it left.
    png_screen snap(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {VGAVIEW_SNAP, png};
        argv.insert(argv.end(), words.begin(), words.end());
        const program_output done = run(argv);
        EXPECT_EQ(done.code, 0) << done.err;
        EXPECT_EQ(done.err, "");
        png_screen s = read_png(png);
        unlink(png.c_str());
        return s;
    }

    const scratch_folder dir;
    const std::string png = dir.path("screen.png");
};

// The DAC that the test colour map sets.
bytes picture_dac()
{
    bytes dac;
    for (uint8_t c : test_colour_map()) dac.push_back(c >> 2);
    return dac;
}

TEST_F(programs, a_picture_shows_with_its_own_palette_as_an_8_bit_palette_png)
{
    // Row 0: 320 pixels of 7; row 1 starts 1, 2, 3; 500 bytes of 200 at the very end.
    bytes packed = {0x81, 7, 0x81, 7, 0xC1, 7, 2, 1, 2, 3};
    const std::string path = dir.path("pic.lbm");
    write_file(path, picture_file(test_colour_map(), packed, static_cast<uint32_t>(packed.size())));
    const png_screen s = snap({path});

    ASSERT_TRUE(s.decoded()) << s.error;
    EXPECT_EQ(s.ihdr.width, 320u);
    EXPECT_EQ(s.ihdr.height, 200u);
    EXPECT_EQ(s.ihdr.bit_depth, 8);
    EXPECT_EQ(s.ihdr.color_type, SPNG_COLOR_TYPE_INDEXED);
    EXPECT_EQ(s.palette, png_palette(picture_dac()));
    bytes frame = cleared_frame;
    std::fill(frame.begin(), frame.begin() + 320, 7);
    frame[320] = 1, frame[321] = 2, frame[322] = 3;
    EXPECT_EQ(s.frame, frame);
}

TEST_F(programs, empty_tail_writes_no_file_and_an_unwritable_png_is_one_line_of_error)
{
    EXPECT_EQ(run({VGAVIEW_SNAP, png}).code, 0);
    EXPECT_NE(access(png.c_str(), F_OK), 0) << "the screen stayed in text mode";

    const program_output failed = run({VGAVIEW_SNAP, dir.path("no/such/dir.png"), SAMPLES_DIR "/testcard.lbm"});
    ASSERT_TRUE(failed.code) << "still running after the time limit";
    EXPECT_NE(*failed.code, 0);
    EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
}

// --- the real pictures ------------------------------------------------------------------

// The first 768 colour map bytes after the first "CMAP" as the DAC takes them, or nothing.
bytes colour_map_of(const bytes& file)
{
    const char tag[] = "CMAP";
    const auto at = std::search(file.begin(), file.end(), tag, tag + 4);
    if (at == file.end()) return {};
    bytes dac(at + 8, at + std::min<long>(8 + 768, file.end() - at));
    dac.resize(768, 0);  // what lies past the file reads as zero
    for (uint8_t& v : dac) v >>= 2;
    return dac;
}

// The frame that count packed bytes from start give, as the viewer holds the file: in a
// buffer of 64,000 bytes, the bytes after the file zero.
bytes unpacked(const bytes& file, size_t start, uint16_t count)
{
    bytes buffer = file;
    buffer.resize(64000, 0);
    bytes frame = byterun1_pixels(buffer, start, count);
    frame.resize(64000, 0);
    return frame;
}

TEST_F(programs, chunky_pictures_agree_with_ffmpeg)
{
    SKIP_WITHOUT_ORACLES("/usr/bin/ffmpeg");
    for (const char* name : {"jungle-pbm.lbm", "badguy-pbm.lbm"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(PICTURES_DIR "/") + name;
        const std::string raw = dir.path("ffmpeg.raw");
        ASSERT_EQ(run({"/usr/bin/ffmpeg", "-y", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "pal8", raw}).code, 0);
        // ffmpeg's pal8: the pixels, then 256 colours as blue, green, red, alpha.
        const bytes decoded = read_file(raw);
        ASSERT_EQ(decoded.size(), 64000u + 1024u);
        bytes dac;
        for (int i = 0; i < 256; ++i)
            for (int c : {2, 1, 0}) dac.push_back(decoded[64000 + 4 * i + c] >> 2);

        const png_screen s = snap({path});
        EXPECT_EQ(s.frame, bytes(decoded.begin(), decoded.begin() + 64000));
        EXPECT_EQ(s.palette, png_palette(dac));
    }
}

TEST_F(programs, planar_and_odd_pictures_show_as_their_bytes_say)
{
    // Planar: the unpacked body bytes are the pixels.
    for (const char* name : {"jungle.lbm", "badguy.lbm"}) {
        SCOPED_TRACE(name);
        const bytes file = fixture(std::string(PICTURES_DIR "/") + name);
        const char tag[] = "BODY";
        const size_t body = static_cast<size_t>(std::search(file.begin(), file.end(), tag, tag + 4) - file.begin());
        const png_screen s = snap({std::string(PICTURES_DIR "/") + name});
        EXPECT_EQ(s.palette, png_palette(colour_map_of(file)));
        EXPECT_EQ(s.frame, unpacked(file, body + 8, static_cast<uint16_t>(file[body + 6] << 8 | file[body + 7])));
    }

    // 32 colours followed at once by BODY: the tag is converted with the colour map and not
    // found, so the palette is set and the frame stays clear.
    const bytes life = fixture(PICTURES_DIR "/lifepowerup.00.ilbm");
    const bytes dac = colour_map_of(life);
    const png_screen small = snap({PICTURES_DIR "/lifepowerup.00.ilbm"});
    EXPECT_EQ(small.palette, png_palette(dac));
    EXPECT_EQ(small.frame, cleared_frame);

    // No CMAP: nothing is shown over the cleared frame.
    const png_screen no_map = snap({PICTURES_DIR "/surfacetest.lbm"});
    EXPECT_EQ(no_map.palette, png_palette(default_dac()));
    EXPECT_EQ(no_map.frame, cleared_frame);
}

} // namespace
