// The tools' command lines, run as a user runs them, over one table of tools: --help, -h,
// --version, the wrong words and how each is told; vgaview-make's values in each of their
// spellings; each manual page against its tool's table of options.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "programs/command_lines.hpp"
#include "programs/make_command_line.hpp"
#include "tests/support/program_runs.hpp"

namespace {

struct tool {
    const tool_options& options;
    const char* path;   // the built program; empty where it is not built
    const char* manual; // its manual page's source; null for the thumbnailer, which has none
};

const tool tools[] = {
    {explain_command_line, VGAVIEW_EXPLAIN, MAN_DIR "/vgaview-explain.1.scd"},
    {snap_command_line, VGAVIEW_SNAP, MAN_DIR "/vgaview-snap.1.scd"},
    {make_command_line, VGAVIEW_MAKE, MAN_DIR "/vgaview-make.1.scd"},
    {thumbnail_command_line, VGAVIEW_THUMBNAIL, nullptr},
};

// The tool as a test's name and GoogleTest's messages show it.
void PrintTo(const tool& t, std::ostream* out)
{
    *out << t.options.program;
}

program_output run_tool(const tool& t, std::vector<std::string> words)
{
    words.insert(words.begin(), t.path);
    return run(words);
}

// The two lines of a wrong command line: what was wrong, then where to read more.
std::string told_wrong(const tool& t, const std::string& complaint)
{
    return std::string(t.options.program) + ": " + complaint + "\nTry \"" + t.options.program + " --help\" for more.\n";
}

// Each run in a scratch folder of its own, where a name of the words may be written.
class each_tool : public testing::TestWithParam<tool> {
protected:
    void SetUp() override
    {
        if (!*GetParam().path) GTEST_SKIP() << GetParam().options.program << " is not built here";
        ASSERT_NE(getcwd(was_in, sizeof was_in), nullptr);
        ASSERT_EQ(chdir(dir.path("").c_str()), 0);
    }
    void TearDown() override
    {
        if (*was_in) {
            EXPECT_EQ(chdir(was_in), 0);
        }
    }

private:
    scratch_folder dir;
    char was_in[4096] = "";
};

TEST_P(each_tool, help_and_version_are_printed_on_standard_output)
{
    const tool& t = GetParam();
    const program_output help = run_tool(t, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + t.options.program + " ", 0), 0u) << help.out;
    // Every option of the table, and every choice of its values, with what it does.
    for (const option_entry& entry : t.options.options) {
        EXPECT_NE(help.out.find(std::string("--") + entry.name), std::string::npos) << entry.name;
        EXPECT_NE(help.out.find(entry.help), std::string::npos) << entry.name;
        if (entry.short_name) {
            EXPECT_NE(help.out.find(std::string("-") + entry.short_name + ", --" + entry.name), std::string::npos);
        }
        for (const option_choice& choice : entry.choices)
            EXPECT_NE(help.out.find(std::string(choice.name) + " "), std::string::npos) << choice.name;
    }
    EXPECT_EQ(run_tool(t, {"-h"}).out, help.out) << "-h is --help";
    // Options come before the words; --help among them acts once all of them are read.
    EXPECT_EQ(run_tool(t, {"--version", "--help"}).out, help.out);

    const program_output version = run_tool(t, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, std::string(t.options.program) + " " VGAVIEW_VERSION "\n");
}

// Help or a version that standard output does not take (a full disk) is a failure, told.
TEST_P(each_tool, help_and_version_that_cannot_be_written_are_told)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "there is no /dev/full";
    const tool& t = GetParam();
    for (const char* option : {"--help", "--version"}) {
        const program_output done = run({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", t.path, option});
        EXPECT_EQ(done.code, 1) << option;
        EXPECT_EQ(done.err, std::string(t.options.program) + ": cannot write the " +
                                (option == std::string("--help") ? "help" : "version") +
                                ": No space left on device\n");
    }
}

TEST_P(each_tool, a_wrong_option_is_named_in_one_line_then_where_to_read_more)
{
    const tool& t = GetParam();
    struct wrong_word {
        std::vector<std::string> words;
        std::string complaint;
    };
    const std::string how = "; a name that starts with \"-\" is given as ./";
    const wrong_word cases[] = {
        {{"--bogus", "x.lbm"}, "unknown option \"--bogus\"" + how + "--bogus or after --"},
        {{"--bogus=1", "x.lbm"}, "unknown option \"--bogus\" in \"--bogus=1\"" + how + "--bogus=1 or after --"},
        // A long option is its whole name, never a part of one.
        {{"--he", "x.lbm"}, "unknown option \"--he\"" + how + "--he or after --"},
        {{"--vers", "x.lbm"}, "unknown option \"--vers\"" + how + "--vers or after --"},
        {{"--help=yes"}, "--help takes no value"},
        // A part of a name is unknown whatever follows it.
        {{"--hel=yes"}, "unknown option \"--hel\" in \"--hel=yes\"" + how + "--hel=yes or after --"},
        // A word that starts with "-" is an option, each letter after the dash one of them:
        // a name that looks like one is refused, not taken for a name or for the option.
        {{"-x.lbm"}, "unknown option \"-x\" in \"-x.lbm\"" + how + "-x.lbm or after --"},
        {{"-h.lbm", "x.lbm"}, "unknown option \"-.\" in \"-h.lbm\"" + how + "-h.lbm or after --"},
        {{"-x"}, "unknown option \"-x\"" + how + "-x or after --"},
        // An option after a wrong one does not act.
        {{"--bogus", "--help"}, "unknown option \"--bogus\"" + how + "--bogus or after --"},
        {{"--version", "-q"}, "unknown option \"-q\"" + how + "-q or after --"},
    };
    for (const wrong_word& c : cases) {
        const program_output done = run_tool(t, c.words);
        EXPECT_EQ(done.code, 2) << c.words[0];
        EXPECT_EQ(done.out, "") << c.words[0];
        EXPECT_EQ(done.err, told_wrong(t, c.complaint));
    }
}

TEST_P(each_tool, after_double_dash_a_word_that_starts_with_a_dash_is_a_name)
{
    const tool& t = GetParam();
    for (const char* word : {"--help", "-h", "-x.lbm"}) {
        const program_output done = run_tool(t, {"--", word, "-v"});
        EXPECT_EQ(done.out.rfind("usage:", 0), std::string::npos) << word;
        EXPECT_EQ(done.err.find("unknown option"), std::string::npos) << word << ": " << done.err;
    }
}

INSTANTIATE_TEST_SUITE_P(tools, each_tool, testing::ValuesIn(tools),
                         [](const testing::TestParamInfo<tool>& param) {
                             std::string name = param.param.options.program;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// What the tools say of their words beyond the options.
TEST(command_lines, missing_and_extra_words_are_told_in_the_same_way)
{
    struct wrong_words {
        const tool& t;
        std::vector<std::string> words;
        std::string complaint;
    };
    const wrong_words cases[] = {
        {tools[1], {}, "no PNG is named"},
        {tools[1], {"--cycles"}, "--cycles needs a value"},
        {tools[1], {"--cycles="}, "--cycles needs a file name"},
        {tools[1], {"--cycles", "a.png", "--cycles=b.png", "x.lbm"}, "--cycles is given twice"},
        {tools[2], {}, "OUT and PICTURE are needed"},
        {tools[2], {"out.lbm"}, "OUT and PICTURE are needed"},
        {tools[2], {"out.lbm", "a.png", "b.png"}, "too many names"},
        {tools[2], {"-o", "DOS"}, "no PICTURE is named"},
        {tools[2], {"--fit", "squash", "out.lbm", "a.png"},
         "--fit does not take \"squash\": it takes letterbox, stretch, crop or none"},
        {tools[2], {"--scale=big", "out.lbm", "a.png"}, "--scale does not take \"big\": it takes smooth or nearest"},
        {tools[2], {"--palette"}, "--palette needs a value"},
        {tools[2], {"--palette=", "out.lbm", "a.png"}, "--palette needs a file name"},
        {tools[2], {"--transparent"}, "--transparent needs a value"},
        {tools[2], {"--transparent", "256", "out.lbm", "a.png"}, "--transparent needs a register, 0 to 255, not \"256\""},
        {tools[2], {"--transparent=-1", "out.lbm", "a.png"}, "--transparent needs a register, 0 to 255, not \"-1\""},
        {tools[2], {"--transparent=", "out.lbm", "a.png"}, "--transparent needs a register, 0 to 255, not \"\""},
        {tools[2], {"--reserve", "9-3", "out.lbm", "a.png"},
         "--reserve needs registers A-B, 0 <= A <= B <= 255, not \"9-3\""},
        {tools[2], {"--reserve=7", "out.lbm", "a.png"}, "--reserve needs registers A-B, 0 <= A <= B <= 255, not \"7\""},
        {tools[2], {"--reserve=0-256", "out.lbm", "a.png"},
         "--reserve needs registers A-B, 0 <= A <= B <= 255, not \"0-256\""},
        {tools[2], {"--reserve", "1-2-3", "out.lbm", "a.png"},
         "--reserve needs registers A-B, 0 <= A <= B <= 255, not \"1-2-3\""},
        // Registers that leave none for the picture: once, not once for each picture.
        {tools[2], {"--reserve", "0-255", "-o", "DOS", "a.png", "b.png"},
         "--reserve 0-255 leaves no register for the picture's colours"},
        {tools[2], {"--reserve=0-254", "--transparent=255", "out.lbm", "a.png"},
         "--reserve 0-254 and --transparent 255 leave no register for the picture's colours"},
        {tools[2], {"--transparent", "0", "--reserve", "1-255", "out.lbm", "a.png"},
         "--reserve 1-255 and --transparent 0 leave no register for the picture's colours"},
        {tools[2], {"--one-palette=yes", "-o", "DOS", "a.png"}, "--one-palette takes no value"},
        {tools[2], {"--one-palette", "out.lbm", "a.png"}, "--one-palette needs -o DIR"},
        {tools[2], {"--dither=some", "out.lbm", "a.png"}, "--dither does not take \"some\": it takes full or none"},
        {tools[2], {"--fit"}, "--fit needs a value"},
        {tools[2], {"--fi"}, "unknown option \"--fi\"; a name that starts with \"-\" is given as ./--fi or after --"},
        {tools[2], {"-o"}, "-o needs a value"},
        {tools[2], {"--output-folder"}, "--output-folder needs a value"},
        {tools[2], {"--output-folder=", "a.png"}, "-o (--output-folder) needs a folder's name"},
        // A second -o would silently take the place of the first: a name "-ofoo.png" among the
        // pictures of "vgaview-make -o DOS *.png", say.
        {tools[2], {"-o", "DOS", "-ofoo.png", "a.png"}, "-o (--output-folder) is given twice"},
        {tools[2], {"--fit", "crop", "--fit=stretch", "out.lbm", "a.png"}, "--fit is given twice"},
        {tools[3], {"128", "x.lbm"}, "SIZE, FILE and PNG are needed"},
        {tools[3], {"128", "x.lbm", "x.png", "y.png"}, "too many names"},
        {tools[3], {"0", "x.lbm", "x.png"}, "the size \"0\" is not a number from 1 to 4096"},
        {tools[3], {"4097", "x.lbm", "x.png"}, "the size \"4097\" is not a number from 1 to 4096"},
        {tools[3], {"12x", "x.lbm", "x.png"}, "the size \"12x\" is not a number from 1 to 4096"},
    };
    for (const wrong_words& c : cases) {
        if (!*c.t.path) continue;
        const program_output done = run_tool(c.t, c.words);
        EXPECT_EQ(done.code, 2) << c.complaint;
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(done.err, told_wrong(c.t, c.complaint));
    }
}

// The values of vgaview-make's options and of vgaview-snap's --cycles in every spelling that
// getopt_long takes, each making the same file.
TEST(command_lines, values_are_taken_in_each_spelling)
{
    if (!*VGAVIEW_MAKE) GTEST_SKIP() << "vgaview-make is not built here";
    const scratch_folder dir;
    const std::string picture = SAMPLES_DIR "/testcard.lbm";
    struct spelling {
        std::vector<std::string> words;
        std::string folder;
    };
    const spelling folders[] = {
        {{"-o", dir.path("a")}, dir.path("a")},
        {{"-o" + dir.path("b")}, dir.path("b")},
        {{"--output-folder", dir.path("c")}, dir.path("c")},
        {{"--output-folder=" + dir.path("d")}, dir.path("d")},
        {{"--dither", "full", "-o", dir.path("e"), "--"}, dir.path("e")},
    };
    bytes first;
    for (const spelling& s : folders) {
        ASSERT_EQ(mkdir(s.folder.c_str(), 0755), 0) << s.folder;
        std::vector<std::string> words = s.words;
        words.push_back(picture);
        const program_output done = run_tool(tools[2], words);
        EXPECT_EQ(done.code, 0) << s.words[0] << ": " << done.err;
        const bytes made = read_file(s.folder + "/TESTCARD.LBM");
        EXPECT_FALSE(made.empty()) << s.words[0];
        if (first.empty()) first = made;
        EXPECT_EQ(made, first) << s.words[0];
    }
    // vgaview-snap's --cycles PNG, in both spellings: the PNG in the place of the first word.
    const std::string testcard = SAMPLES_DIR "/testcard.lbm";
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--cycles", dir.path("apart.png"), testcard},
                                                  {"--cycles=" + dir.path("joined.png"), testcard}}) {
        const program_output done = run_tool(tools[1], words);
        EXPECT_EQ(done.code, 0) << words[0] << ": " << done.err;
    }
    EXPECT_EQ(read_file(dir.path("apart.png")), read_file(dir.path("joined.png")));
    EXPECT_FALSE(read_file(dir.path("apart.png")).empty());

    // Each value as the next word and after "=": the same file. The test card's own palette is
    // the palette given, its last registers reserved, one of its first for transparency.
    ASSERT_EQ(run_tool(tools[2], {"--fit", "crop", "--scale", "nearest", "--dither", "none", "--palette", picture,
                                  "--reserve", "240-255", "--transparent", "7", dir.path("apart.lbm"), picture})
                  .code,
              0);
    ASSERT_EQ(run_tool(tools[2], {"--fit=crop", "--scale=nearest", "--dither=none", "--palette=" + picture,
                                  "--reserve=240-255", "--transparent=7", dir.path("joined.lbm"), picture})
                  .code,
              0);
    EXPECT_EQ(read_file(dir.path("apart.lbm")), read_file(dir.path("joined.lbm")));
    // Each value taken, not passed over: without them the file differs.
    ASSERT_EQ(run_tool(tools[2], {dir.path("plain.lbm"), picture}).code, 0);
    EXPECT_NE(read_file(dir.path("apart.lbm")), read_file(dir.path("plain.lbm")));
}

// The words of a manual page that name options: *--fit*, *-o*, each at the start of an item of
// its OPTIONS section.
std::set<std::string> options_in_manual(const std::string& page)
{
    const std::string text = read_text(page);
    const size_t start = text.find("\n# OPTIONS\n");
    const size_t end = text.find("\n# ", start + 1);
    const std::string section = text.substr(start, end - start);
    std::set<std::string> named;
    const std::regex item(R"(\n(\*-[^\n]*)\n\t)");
    const std::regex option(R"(\*(--?[a-z][a-z-]*)\*?)");
    for (auto i = std::sregex_iterator(section.begin(), section.end(), item); i != std::sregex_iterator(); ++i) {
        const std::string line = (*i)[1];
        for (auto o = std::sregex_iterator(line.begin(), line.end(), option); o != std::sregex_iterator(); ++o)
            named.insert((*o)[1]);
    }
    return named;
}

// Each manual page lists its tool's options, each of them and no other, and every choice of
// their values.
TEST(command_lines, each_manual_page_lists_the_options_of_its_table)
{
    for (const tool& t : tools) {
        if (!t.manual) continue;
        SCOPED_TRACE(t.options.program);
        std::set<std::string> in_table;
        for (const option_entry& entry : t.options.options) {
            in_table.insert(std::string("--") + entry.name);
            if (entry.short_name) in_table.insert(std::string("-") + entry.short_name);
        }
        EXPECT_EQ(options_in_manual(t.manual), in_table);
        const std::string page = read_text(t.manual);
        const std::string section = page.substr(page.find("\n# OPTIONS\n"));
        for (const option_entry& entry : t.options.options)
            for (const option_choice& choice : entry.choices)
                EXPECT_NE(section.find(std::string("*") + choice.name + "*"), std::string::npos) << choice.name;
    }
}

} // namespace
