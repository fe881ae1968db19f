// vgaview-make [OPTION...] OUT PICTURE: makes a picture file of any common kind into OUT, a
// 320 x 200 IFF picture of 256 colours that the VGA viewer shows, and checks that it does by
// running the viewer on it before it is written. With -o DIR, each PICTURE given into
// DIR/NAME.LBM in one run.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "common/escaped.hpp"
#include "common/output_file.hpp"
#include "make/checking.hpp"
#include "make/conversion.hpp"
#include "make/dos_names.hpp"
#include "make/iff.hpp"
#include "make/input.hpp"
#include "make/one_palette.hpp"
#include "make/output_folder.hpp"
#include "make/palette_file.hpp"
#include "make/size.hpp"
#include "programs/make_command_line.hpp"
#include "programs/make_progress.hpp"
#include "programs/make_threads.hpp"

namespace {

// A fault of this program's own (sysexits' EX_SOFTWARE), not of the picture or the system.
constexpr int internal_error = 70;

// What OUT may hold to be replaced: a file that vgaview-make could have written, and nothing
// else. In a folder, the folder chooses the name.
constexpr output_kind made_picture = {made_picture_header_size, is_made_picture,
                                      "a picture that vgaview-make wrote",
                                      " (the file to write comes first: vgaview-make OUT PICTURE)"};

// The progress of a run over a folder, while there is one on the terminal.
progress_line* progress = nullptr;

// A line on standard error, on a line of its own below any progress.
[[gnu::format(printf, 1, 2)]] void say(const char* format, ...)
{
    if (progress) progress->clear();
    va_list arguments;
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// Where the file of one picture goes: OUT, or a name in DIR made of the picture's, which the
// lines about it then name too; and what the file is marked as made from.
struct job {
    std::string output, picture, source;
    // With DIR: the folder, and the pictures of the run, none of which its names take; the
    // file's name there once chosen, and why not the picture's own.
    output_folder* folder = nullptr;
    const std::vector<struct stat>* pictures = nullptr;
    std::string name_in_folder, why_renamed;
};

// How the lines about j's file name it: its path, and in DIR the picture that it is made of.
std::string file_named(const job& j)
{
    const std::string from = j.folder ? " (of \"" + escaped(j.picture) + "\")" : "";
    return "\"" + escaped(j.output) + "\"" + from;
}

int fail(const job& j, const std::string& name, const std::string& what, const std::string& why, int code = 1)
{
    const std::string named = name == j.output ? file_named(j) : "\"" + escaped(name) + "\"";
    say("vgaview-make: %s %s: %s\n", what.c_str(), named.c_str(), why.c_str());
    return code;
}

// Tells on standard error, once the file is written, which rows were made simpler to fit the
// viewer's buffer.
void tell_what_was_given_up(const sized_frame& sized, const job& j)
{
    if (sized.simpler_version_rows + sized.merged_rows + sized.coarse_rows == 0) return;
    std::string told;
    const auto tell = [&](int rows, const char* what) {
        if (rows == 0) return;
        if (!told.empty()) told += ", ";
        told += std::to_string(rows) + (rows == 1 ? " row " : " rows ") + what;
    };
    tell(sized.simpler_version_rows, "undithered");
    tell(sized.merged_rows, "with near colours merged");
    tell(sized.coarse_rows, "in blocks of 3 pixels");
    say("vgaview-make: %s made to fit the viewer's %u bytes: %s\n", file_named(j).c_str(), unsigned{picture_buffer_size},
        told.c_str());
}

// Whether a line of standard output could not be written: the names that it gives are then
// not known, and the run fails.
bool names_lost = false;

// The line on standard output for a file made in DIR: the picture's name and the file's, and
// why the file was not given the picture's own name where it was not. A failure to write it
// is told once.
void tell_name(const job& j)
{
    if (progress) progress->clear();
    const std::string why = j.why_renamed.empty() ? "" : " (" + j.why_renamed + ")";
    printf("%s -> %s%s\n", escaped(j.picture).c_str(), j.name_in_folder.c_str(), why.c_str());
    if (fflush(stdout) != 0 && !names_lost) {
        names_lost = true;
        say("vgaview-make: cannot write the names of the files to standard output: %s\n", strerror(errno));
    }
}

// Makes the picture of j into its output, telling each failure in one line; the exit code.
// input is the picture opened, or null where it could not be (open_error tells why); converted
// gives it read and converted.
int make_file(job j, const input_file* input, const std::string& open_error,
              const std::function<conversion()>& converted)
{
    // OUT is an earlier output or new: a swapped command line must not replace the picture.
    if (!j.folder) {
        const std::string refusal = refusal_to_write(j.output, input ? &input->status() : nullptr, made_picture);
        if (!refusal.empty()) return fail(j, j.output, "not writing", refusal);
    }
    if (!input) return fail(j, j.picture, "cannot read", open_error);

    const conversion made = converted();
    if (!made.failed_step.empty()) {
        // A fault of vgaview-make's own names the file, where it has a name yet.
        const std::string& named = made.own_fault && !j.folder ? j.output : j.picture;
        return fail(j, named, made.failed_step, made.error, made.own_fault ? internal_error : 1);
    }

    std::string error;
    output_place place;
    if (j.folder) {
        // In DIR the name is chosen once the file is made, as the folder is then, so that a file
        // that came there meanwhile (another run's, say) is seen; a name found free is taken
        // only while it stays so.
        const folder_name name = j.folder->name_for(j.picture, j.source, *j.pictures, j.why_renamed);
        if (name.entry.empty())
            return fail(j, j.picture, "not writing", "no name in \"" + escaped(j.folder->path()) + "\" is left for it");
        j.name_in_folder = name.entry;
        j.output = j.folder->path_of(name.entry);
        place = {j.output, name.mode, false, -1, name.replaces};
    } else if (!place_output(j.output, place, error)) {
        return fail(j, j.output, "cannot write", error);
    }
    // The viewer is run on the file before it takes OUT's place, so it must have one of its own.
    if (place.in_place) return fail(j, j.output, "cannot write", "it is not a regular file");
    pending_output output(place.target, place.mode, place.replaces, made.file);
    if (!output.error().empty()) return fail(j, j.output, "cannot write", output.error());
    const std::string difference =
        difference_in_folder(output.folder(), output.name_in_folder(), made.screen.pixels, made.dac);
    if (!difference.empty())
        return fail(j, j.output, "did not write", "a fault of vgaview-make: " + difference, internal_error);
    if (!output.commit()) return fail(j, j.output, "cannot write", output.error());
    if (j.folder) tell_name(j);
    if (made.merged_colours > 0)
        say("vgaview-make: %s: %d of the picture's colours merged with others that the DAC shows alike\n",
            file_named(j).c_str(), made.merged_colours);
    for (const std::string& note : made.notes) say("vgaview-make: %s: %s\n", file_named(j).c_str(), note.c_str());
    tell_what_was_given_up(made.screen, j);
    return 0;
}

// The picture of j opened, read and converted now, on the main thread, and made into its file.
int make_file_now(const job& j, const make_options& options)
{
    input_file input;
    std::string open_error;
    const bool opened = input.open(j.picture, open_error);
    return make_file(j, opened ? &input : nullptr, open_error,
                     [&] { return read_and_convert(input, options, j.source); });
}

// make() for the picture of j, a lack of memory for it told in one line as any other failure.
int within_memory(const job& j, const std::function<int()>& make)
{
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return fail(j, j.picture, "cannot convert", strerror(ENOMEM));
    }
}

// A picture of a run over a folder. A regular file is opened by the main thread ahead of its
// turn, and read and converted on a thread beside it. Anything else (standard input, a pipe, a
// device), and a name that is not there yet, is left for the main thread in its turn, as
// without -o: two threads reading one pipe would each take a part of it, and an earlier file
// of the run may be the one named.
struct picture_ahead {
    std::shared_ptr<input_file> input; // null: left for its turn
    std::future<conversion> made;
};

picture_ahead start_picture(const std::string& picture, const std::string& source, const make_options& options)
{
    struct stat file;
    if (input_file::names_standard_input(picture) || stat(picture.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return {};
    auto input = std::make_shared<input_file>();
    std::string error;
    // A failure to open is told in its turn, by the open then.
    if (!input->open(picture, error) || !S_ISREG(input->status().st_mode)) return {};
    // Where there is no memory even to start it, it is left for its turn too.
    try {
        return {input, start_beside([input, &source, &options] { return read_and_convert(*input, options, source); })};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Each picture into DIR under a name that MS-DOS opens; the others go on after a failure.
// The exit code of the worst failure, 0 when every file was made.
int make_files_in_folder(const make_options& options)
{
    output_folder folder;
    std::string error;
    if (!folder.open(options.folder, error)) {
        say("vgaview-make: %s\n", error.c_str());
        return 1;
    }
    // No file of the run replaces one of its pictures, which a later job is still to read.
    std::vector<struct stat> pictures;
    std::vector<std::string> sources;
    for (const std::string& picture : options.pictures) {
        struct stat file;
        const bool found = input_file::names_standard_input(picture) ? fstat(STDIN_FILENO, &file) == 0
                                                                      : stat(picture.c_str(), &file) == 0;
        if (found) pictures.push_back(file);
        sources.push_back(source_seen_from(picture, options.folder));
    }
    progress_line shown(options.pictures.size());
    progress = &shown;
    // The pictures after the one being written are read and converted meanwhile, as many at
    // once as there are processors and memory for them; each is written in its turn.
    std::deque<picture_ahead> ahead;
    size_t started = 0;
    const size_t at_once = pictures_at_once();
    int worst = 0;
    for (size_t i = 0; i < options.pictures.size(); ++i) {
        while (started < options.pictures.size() && ahead.size() < at_once) {
            ahead.push_back(start_picture(options.pictures[started], sources[started], options));
            ++started;
        }
        picture_ahead current = std::move(ahead.front());
        ahead.pop_front();
        job j;
        j.picture = options.pictures[i];
        j.source = sources[i];
        j.folder = &folder;
        j.pictures = &pictures;
        shown.starting(i + 1, j.picture);
        int code;
        if (current.input)
            code = within_memory(j, [&] {
                return make_file(j, current.input.get(), "", [&] { return current.made.get(); });
            });
        else
            code = within_memory(j, [&] { return make_file_now(j, options); });
        worst = std::max(worst, code);
    }
    progress = nullptr;
    return names_lost ? std::max(worst, 1) : worst;
}

} // namespace

int main(int argc, char** argv)
{
    const command_line line = parse_command_line(argc, argv);
    if (line.done) return line.exit_code;
    make_options options = line.options;
    // The messages are this program's own, one line each.
    av_log_set_level(AV_LOG_QUIET);
    if (!options.palette.empty()) {
        std::string error;
        if (!read_palette_file(options.palette, options.palette_colours.emplace(), options.palette_entries, error)) {
            say("vgaview-make: cannot read the palette \"%s\": %s\n", escaped(options.palette).c_str(), error.c_str());
            return 1;
        }
    }
    if (options.one_palette) {
        std::string told, error;
        if (!choose_one_palette(options, told, error)) {
            say("vgaview-make: cannot choose one palette: %s\n", error.c_str());
            return 1;
        }
        if (!told.empty()) say("vgaview-make: %s\n", told.c_str());
    }
    if (!options.folder.empty()) return make_files_in_folder(options);

    job one;
    one.output = options.output;
    one.picture = options.pictures.front();
    one.source = source_seen_from(one.picture, std::filesystem::path(one.output).parent_path());
    const int code = within_memory(one, [&] { return make_file_now(one, options); });
    const std::string name = options.output.substr(options.output.rfind('/') + 1);
    if (code == 0 && !is_dos_name(name))
        say("vgaview-make: \"%s\" is not an MS-DOS name of 8 and 3 characters: VGAVIEW.EXE cannot open it there\n",
                escaped(name).c_str());
    return code;
}
