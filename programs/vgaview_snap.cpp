// vgaview-snap [OPTION] PNG [WORD...]: runs the viewer as "vgaview WORD..." would and writes
// the screen that it leaves as PNG. A screen left in text mode (no words) writes nothing.
// vgaview-snap --cycles PNG [WORD...] writes the screen with the file's colour cycles played,
// as an animated PNG.
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/escaped.hpp"
#include "common/output_file.hpp"
#include "cycles/colour_cycles.hpp"
#include "cycles/cycle_png.hpp"
#include "cycles/cycle_turn.hpp"
#include "platform/hosted/hosted.hpp"
#include "platform/observer.hpp"
#include "programs/command_lines.hpp"
#include "screens/png.hpp"
#include "vga/vga.hpp"

namespace {

constexpr output_kind screen_png = {png_screen_header_size, is_png_screen, "a screen that vgaview-snap wrote",
                                   "; remove it first or choose another name"};
// With --cycles, the animated screens of colours of a range's own too, in red, green and blue.
constexpr output_kind cycle_png = {cycle_png_header_size, is_cycle_png, "a screen that vgaview-snap wrote",
                                  "; remove it first or choose another name"};

// The longest animation that --cycles writes, in frames, and the largest, in MiB.
constexpr size_t most_cycle_frames = 10000;
constexpr size_t most_cycle_mib = 64;

// The file's bytes as the viewer's reads delivered them, before it converted any.
class file_reads final : public service_observer {
public:
    std::vector<uint8_t> bytes;
    void read(uint16_t, const uint8_t* destination, uint16_t, bool ok, int, uint16_t delivered) override
    {
        if (ok) bytes.insert(bytes.end(), destination, destination + delivered);
    }
};

// The screen with the cycles of the file that the viewer read, or alone where none plays.
bool encode_cycles(const std::vector<uint8_t>& file, std::vector<uint8_t>& png, std::string& error)
{
    const colour_cycles cycles = read_colour_cycles(file);
    cycle_turn turn = turn_of(cycles, most_cycle_frames);
    if (turn.frames.size() < 2) {
        if (std::none_of(cycles.ranges.begin(), cycles.ranges.end(), cycle_plays))
            fputs("vgaview-snap: no colour cycle of the file plays, so the PNG is the screen alone\n", stderr);
        else
            fprintf(stderr, "vgaview-snap: the colour cycles turn within %llu ms, which no frame of an animated PNG shows, "
                            "so the PNG is the screen alone\n",
                    static_cast<unsigned long long>(std::max<uint64_t>(turn.length_ms, 1)));
        return encode_png_screen(memory_vga, png, error);
    }
    // The fastest cycle's step is the longest that a frame lasts.
    if (turn.frames[1].start_ms > longest_cycle_frame_ms) {
        fprintf(stderr, "vgaview-snap: the fastest colour cycle steps once in %.0f s, and a frame of the animated PNG lasts "
                        "at most %.2f s, so the PNG is the screen alone\n",
                static_cast<double>(turn.frames[1].start_ms) / 1000, static_cast<double>(longest_cycle_frame_ms) / 1000);
        return encode_png_screen(memory_vga, png, error);
    }
    const bool too_many_frames = turn.cut;
    if (!encode_cycle_png(memory_vga, cycles, turn, most_cycle_mib << 20, png, error)) return false;
    const double ends_s = static_cast<double>(turn.length_ms) / 1000;
    if (too_many_frames && turn.frames.size() == most_cycle_frames)
        fprintf(stderr, "vgaview-snap: the slowest cycle's turn needs more than %zu frames: the animation ends after %.1f s\n",
                most_cycle_frames, ends_s);
    else if (turn.cut)
        fprintf(stderr, "vgaview-snap: the slowest cycle's turn makes a PNG of more than %zu MiB: the animation ends after %.1f s\n",
                most_cycle_mib, ends_s);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const option_outcome options = parse_options(argc, argv, snap_command_line);
    if (options.done) return options.exit_code;
    // Its one option of its own, --cycles, names the PNG in its place among the words.
    const bool cycles = !options.given.empty();
    if (!cycles && options.first_word >= argc) return wrong_command_line(snap_command_line, "no PNG is named");
    const std::string output = cycles ? options.given.front().value : argv[options.first_word];
    const int first_word = options.first_word + (cycles ? 0 : 1);
    const int word_count = argc - first_word;
    const char* const* words = argv + first_word;

    struct stat input;
    const bool input_exists = stat(command_line_name(word_count, words).c_str(), &input) == 0;
    const std::string refusal = refusal_to_write(output, input_exists ? &input : nullptr, cycles ? cycle_png : screen_png);
    if (!refusal.empty()) {
        fprintf(stderr, "vgaview-snap: not writing \"%s\": %s\n", escaped(output).c_str(), refusal.c_str());
        return 1;
    }

    file_reads reads;
    if (cycles) service_watcher = &reads;
    const int code = run_viewer(word_count, words);
    service_watcher = nullptr;
    if (memory_vga.mode != mode_13h) return code;

    std::vector<uint8_t> png;
    std::string error;
    const bool encoded = cycles ? encode_cycles(reads.bytes, png, error) : encode_png_screen(memory_vga, png, error);
    if (!encoded || !write_output_file(output, png, error)) {
        fprintf(stderr, "vgaview-snap: cannot write \"%s\": %s\n", escaped(output).c_str(), error.c_str());
        return 1;
    }
    return code;
}
