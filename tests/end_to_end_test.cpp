// The built programs on real files, their screens read back from vgaview-snap's PNG and
// cross-checked with an independent decoder (ffmpeg).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

bytes read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void write_file(const std::string& path, const bytes& content)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
}

struct outcome {
    int code = -1;
    std::string err;
};

// Runs argv with standard output to /dev/null and standard error captured.
outcome run(const std::vector<std::string>& argv)
{
    char err_path[] = "/tmp/vgaview-err-XXXXXX";
    const int err_fd = mkstemp(err_path);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(err_fd);
    const bytes err = read_file(err_path);
    unlink(err_path);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(err.begin(), err.end())};
}

// The screen that vgaview-snap wrote.
struct screen {
    bool valid = false;
    spng_ihdr ihdr = {};
    bytes palette;  // 256 x red, green, blue as in the PNG
    bytes frame;    // 64,000 register numbers
};

screen read_png(const std::string& path)
{
    screen s;
    const bytes png = read_file(path);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_plte plte = {};
    size_t size = 0;
    if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &s.ihdr) == 0 &&
        spng_get_plte(ctx, &plte) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0) {
        s.frame.resize(size);
        s.valid = spng_decode_image(ctx, s.frame.data(), size, SPNG_FMT_PNG, 0) == 0;
        for (uint32_t i = 0; i < plte.n_entries; ++i)
            s.palette.insert(s.palette.end(), {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
    }
    spng_ctx_free(ctx);
    return s;
}

uint8_t expand(uint8_t six_bits)
{
    return static_cast<uint8_t>(six_bits << 2 | six_bits >> 4);
}

// The PNG palette of 6-bit DAC values.
bytes png_palette(const bytes& dac)
{
    bytes out;
    for (uint8_t v : dac) out.push_back(expand(v));
    return out;
}

// The DAC after a mode 13h set, from the values read off a VGA BIOS.
bytes default_dac()
{
    std::ifstream file(SHARED_DIR "/vga/default-palette.txt");
    bytes dac;
    std::string line;
    while (std::getline(file, line)) {
        int reg, r, g, b;
        if (line[0] != '#' && sscanf(line.c_str(), "%d %d %d %d", &reg, &r, &g, &b) == 4)
            dac.insert(dac.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    }
    return dac;
}

const bytes cleared_frame(64000, 0);

class programs : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vgaview-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        chmod(dir.c_str(), 0777);  // for the runs as another user
        png = dir + "/screen.png";
    }
    void TearDown() override { run({"/bin/rm", "-rf", dir}); }

    // vgaview-snap on the words, and the screen it left.
    screen snap(const std::vector<std::string>& words)
    {
        std::vector<std::string> argv = {VGAVIEW_SNAP, png};
        argv.insert(argv.end(), words.begin(), words.end());
        const outcome done = run(argv);
        EXPECT_EQ(done.code, 0) << done.err;
        EXPECT_EQ(done.err, "");
        screen s = read_png(png);
        unlink(png.c_str());
        return s;
    }

    std::string dir, png;
};

// A picture file with the three chunks: a colour map whose entry i is (i, 255 - i, 4i), and
// a body of whatever packed bytes the test gives.
bytes picture_file(const bytes& packed, uint32_t body_length)
{
    bytes file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'B', 'M', ' ', 'B', 'M', 'H', 'D', 0, 0, 0, 20};
    file.insert(file.end(), {1, 64, 0, 200, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 5, 6, 1, 64, 0, 200});
    file.insert(file.end(), {'C', 'M', 'A', 'P', 0, 0, 3, 0});
    for (int i = 0; i < 256; ++i) file.insert(file.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(4 * i)});
    file.insert(file.end(), {'B', 'O', 'D', 'Y', uint8_t(body_length >> 24), uint8_t(body_length >> 16),
                             uint8_t(body_length >> 8), uint8_t(body_length)});
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

bytes picture_dac()
{
    bytes dac;
    for (int i = 0; i < 256; ++i) dac.insert(dac.end(), {uint8_t(i >> 2), uint8_t((255 - i) >> 2), uint8_t((4 * i & 255) >> 2)});
    return dac;
}

TEST_F(programs, a_picture_shows_with_its_own_palette_as_an_8_bit_palette_png)
{
    // Row 0: 320 pixels of 7; row 1 starts 1, 2, 3; 500 bytes of 200 at the very end.
    bytes packed = {0x81, 7, 0x81, 7, 0xC1, 7, 2, 1, 2, 3};
    const std::string path = dir + "/pic.lbm";
    write_file(path, picture_file(packed, static_cast<uint32_t>(packed.size())));
    const screen s = snap({path});

    ASSERT_TRUE(s.valid);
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

    const outcome failed = run({VGAVIEW_SNAP, dir + "/no/such/dir.png", SAMPLES_DIR "/testcard.lbm"});
    EXPECT_NE(failed.code, 0);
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

// ByteRun1, byte by byte, as the file format describes it: the frame that count packed
// bytes from start give.
bytes unpacked(const bytes& file, size_t start, uint16_t count)
{
    bytes frame = cleared_frame;
    size_t in = start, out = 0;
    auto take = [&]() { return --count, file[in++]; };
    while (count > 0 && out < 64000) {
        const int8_t n = static_cast<int8_t>(take());
        if (n >= 0) {
            for (int i = 0; i <= n && count > 0 && out < 64000; ++i) frame[out++] = take();
        } else if (n != -128 && count > 0) {
            const uint8_t value = take();
            for (int i = 0; i < 1 - n && out < 64000; ++i) frame[out++] = value;
        }
    }
    return frame;
}

TEST_F(programs, chunky_pictures_agree_with_ffmpeg)
{
    for (const char* name : {"jungle-pbm.lbm", "badguy-pbm.lbm"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(SHARED_DIR "/pictures/") + name;
        const std::string raw = dir + "/ffmpeg.raw";
        ASSERT_EQ(run({"/usr/bin/ffmpeg", "-y", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "pal8", raw}).code, 0);
        // ffmpeg's pal8: the pixels, then 256 colours as blue, green, red, alpha.
        const bytes decoded = read_file(raw);
        ASSERT_EQ(decoded.size(), 64000u + 1024u);
        bytes dac;
        for (int i = 0; i < 256; ++i)
            for (int c : {2, 1, 0}) dac.push_back(decoded[64000 + 4 * i + c] >> 2);

        const screen s = snap({path});
        EXPECT_EQ(s.frame, bytes(decoded.begin(), decoded.begin() + 64000));
        EXPECT_EQ(s.palette, png_palette(dac));
    }
}

TEST_F(programs, planar_and_odd_pictures_show_as_their_bytes_say)
{
    // Planar: the unpacked body bytes are the pixels.
    for (const char* name : {"jungle.lbm", "badguy.lbm"}) {
        SCOPED_TRACE(name);
        const bytes file = read_file(std::string(SHARED_DIR "/pictures/") + name);
        const char tag[] = "BODY";
        const size_t body = static_cast<size_t>(std::search(file.begin(), file.end(), tag, tag + 4) - file.begin());
        const screen s = snap({std::string(SHARED_DIR "/pictures/") + name});
        EXPECT_EQ(s.palette, png_palette(colour_map_of(file)));
        EXPECT_EQ(s.frame, unpacked(file, body + 8, static_cast<uint16_t>(file[body + 6] << 8 | file[body + 7])));
    }

    // 32 colours followed at once by BODY: the tag is converted with the colour map and not
    // found, so the palette is set and the frame stays clear.
    const bytes life = read_file(SHARED_DIR "/pictures/lifepowerup.00.ilbm");
    const bytes dac = colour_map_of(life);
    const screen small = snap({SHARED_DIR "/pictures/lifepowerup.00.ilbm"});
    EXPECT_EQ(small.palette, png_palette(dac));
    EXPECT_EQ(small.frame, cleared_frame);

    // No CMAP: nothing is shown over the cleared frame.
    const screen no_map = snap({SHARED_DIR "/pictures/surfacetest.lbm"});
    EXPECT_EQ(no_map.palette, png_palette(default_dac()));
    EXPECT_EQ(no_map.frame, cleared_frame);
}

} // namespace
