// How close the display sequence comes to the machine's floor, copying 64,000 bytes.
//
// For each picture, the time of show_picture on a loaded picture_buffer (the searches, the
// palette, the unpacking into the hosted frame) and of a whole viewer run without a screen
// (viewer_main to shut_down, the file in the page cache), each also as a multiple of the
// floor measured in the same run.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "picture/picture.hpp"
#include "picture/picture_buffer.hpp"
#include "platform/hosted/hosted.hpp"
#include "tests/support/iff_fixtures.hpp"
#include "video/video.hpp"

namespace {

struct picture {
    std::string name;
    std::string path;  // on disk, for the whole run
    bytes file;
    bool hard;         // made to be hard, not a real picture
};

// A picture of the given body: its colour map (i * 5 for byte i), cut where the buffer ends.
bytes with_body(const bytes& packed)
{
    bytes colour_map;
    for (int i = 0; i < 768; ++i) colour_map.push_back(static_cast<uint8_t>(i * 5));
    bytes file = iff_form("PBM ", {bmhd_chunk(), iff_chunk("CMAP", colour_map), iff_chunk("BODY", packed)});
    file.resize(std::min<size_t>(file.size(), picture_buffer_size));
    return file;
}

// A body of 32,000 repeat runs of two pixels each.
bytes two_byte_repeats()
{
    bytes packed;
    for (int i = 0; i < 32000; ++i) packed.insert(packed.end(), {0xFF, static_cast<uint8_t>(i)});
    return with_body(packed);
}

// A body of literal runs of one pixel each, as far as the buffer holds them.
bytes one_byte_literals()
{
    bytes packed;
    for (int i = 0; i < 32000; ++i) packed.insert(packed.end(), {0x00, static_cast<uint8_t>(i)});
    return with_body(packed);
}

// 64,000 bytes in which no tag stands: every search runs to the end.
bytes no_tag()
{
    bytes file(picture_buffer_size);
    for (size_t i = 0; i < file.size(); ++i) file[i] = "BODMHY"[i % 6];
    return file;
}

// A picture that cannot be read ends the benchmark: timing an empty buffer in its place would
// report the search over zeros as the picture's figures.
bytes read_picture(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "vgaview-bench: cannot read %s\n", path.c_str());
        exit(1);
    }
    return {std::istreambuf_iterator<char>(in), {}};
}

// The real pictures, and the hard ones written into folder for the whole runs.
std::vector<picture> pictures(const std::string& folder)
{
    std::vector<picture> all;
    const std::string shared = PICTURES_DIR "/";
    for (const char* name : {"jungle.lbm", "badguy.lbm", "jungle-pbm.lbm", "badguy-pbm.lbm",
                             "lifepowerup.00.ilbm", "surfacetest.lbm"})
        all.push_back({name, shared + name, read_picture(shared + name), false});
    all.push_back({"testcard.lbm", SAMPLES_DIR "/testcard.lbm", read_picture(SAMPLES_DIR "/testcard.lbm"), false});

    const std::pair<const char*, bytes> hard[] = {
        {"hard: 32000 two-byte repeats", two_byte_repeats()},
        {"hard: one-byte literals", one_byte_literals()},
        {"hard: no tag", no_tag()},
    };
    for (const auto& [name, content] : hard) {
        const std::string path = folder + "/" + std::to_string(all.size()) + ".lbm";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                    static_cast<std::streamsize>(content.size()));
        all.push_back({name, path, content, true});
    }
    return all;
}

void floor_copy(benchmark::State& state)
{
    // Two buffers of real bytes: a source never written would read from the kernel's one
    // shared zero page, faster than any picture's bytes.
    alignas(64) static uint8_t from[picture_buffer_size], to[picture_buffer_size];
    for (uint32_t i = 0; i < picture_buffer_size; ++i) from[i] = static_cast<uint8_t>(i * 7), to[i] = 0;
    uint8_t* source = from;
    uint8_t* destination = to;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        benchmark::DoNotOptimize(destination);
        memcpy(destination, source, picture_buffer_size);
        benchmark::ClobberMemory();
    }
}

void display_sequence(benchmark::State& state, const picture* p)
{
    for (auto _ : state) {
        state.PauseTiming();
        memset(picture_buffer, 0, sizeof picture_buffer);
        memcpy(picture_buffer, p->file.data(), std::min(p->file.size(), sizeof picture_buffer));
        bios_set_video_mode(mode_13h);
        state.ResumeTiming();
        show_picture();
        benchmark::ClobberMemory();
    }
}

void whole_run(benchmark::State& state, const picture* p)
{
    const char* words[] = {p->path.c_str()};
    for (auto _ : state) benchmark::DoNotOptimize(run_viewer(1, words));
}

// Keeps each benchmark's time per iteration in microseconds (its median when repeated), for
// the table of ratios.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                microseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> microseconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char folder[] = "/tmp/vgaview-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        perror("vgaview-bench: cannot make a folder for the hard pictures");
        return 1;
    }
    const std::vector<picture> all = pictures(folder);
    benchmark::RegisterBenchmark("floor: memcpy 64000", floor_copy)->Unit(benchmark::kMicrosecond);
    for (const picture& p : all) {
        benchmark::RegisterBenchmark(("display: " + p.name).c_str(), display_sequence, &p)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("run: " + p.name).c_str(), whole_run, &p)->Unit(benchmark::kMicrosecond);
    }
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double floor = reporter.microseconds["floor: memcpy 64000"];
    printf("\n%-34s %12s %8s %12s %8s\n", "picture", "display us", "x floor", "run us", "x floor");
    std::vector<double> real_ratios;
    for (const picture& p : all) {
        const double display = reporter.microseconds["display: " + p.name];
        const double run = reporter.microseconds["run: " + p.name];
        printf("%-34s %12.2f %8.1f %12.2f %8.1f\n", p.name.c_str(), display, display / floor, run,
               run / floor);
        if (!p.hard) real_ratios.push_back(display / floor);
    }
    std::sort(real_ratios.begin(), real_ratios.end());
    if (!real_ratios.empty())
        printf("\nfloor %.2f us; display sequence on the real pictures, median: %.1f x floor\n", floor,
               real_ratios[real_ratios.size() / 2]);
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
}
