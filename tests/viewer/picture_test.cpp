// The display sequence: the chunk search, the palette and the ByteRun1 body.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>

#include "picture/picture.hpp"
#include "picture/picture_buffer.hpp"
#include "tests/support/fake_platform.hpp"
#include "tests/support/iff_fixtures.hpp"

namespace {

constexpr uint8_t unwritten = 0xAA;  // the fake frame's bytes before any write

// Bytes from hex pairs separated by blanks, "02 11 FE".
std::vector<uint8_t> hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<uint8_t> text(const std::string& characters)
{
    return {characters.begin(), characters.end()};
}

void put(uint32_t position, const std::vector<uint8_t>& bytes)
{
    memcpy(picture_buffer + position, bytes.data(), bytes.size());
}

std::vector<uint8_t> frame_start(size_t length)
{
    return {fake.frame.begin(), fake.frame.begin() + static_cast<long>(length)};
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- find_chunk -------------------------------------------------------------------------

struct search_case {
    const char* name;
    uint32_t at;
    std::vector<uint8_t> content;
    int found;  // -1: not there
};

TEST(find_chunk, takes_the_first_place_where_all_four_characters_stand)
{
    const search_case cases[] = {
        {"at the very start", 0, text("BMHD"), 0},
        {"after a B", 0, text("BBMHD"), 1},
        {"after a broken start", 0, text("BMBMHD"), 2},
        {"at an odd position", 7, text("BMHD"), 7},
        {"lower case passed over", 0, text("bmhdBMHD"), 4},
        {"the first of two", 10, text("BMHD....BMHD"), 10},
        {"in the last four bytes", picture_buffer_size - 4, text("BMHD"), picture_buffer_size - 4},
        {"cut by the end of the buffer", picture_buffer_size - 3, text("BMH"), -1},
        {"not there", 0, text("BMH BMHC"), -1},
    };
    for (const search_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_fake_platform();
        put(c.at, c.content);
        uint16_t position = 0xFFFF;
        EXPECT_EQ(find_chunk("BMHD", position), c.found >= 0);
        if (c.found >= 0) {
            EXPECT_EQ(position, c.found);
        }
    }
}

// The first position from `from` to `to` where the tag's four characters stand wholly inside
// picture_buffer, one position after another; -1 for none.
int plain_search(const char* tag, int from, int to)
{
    for (int p = std::max(from, 0); p <= to && p + 4 <= picture_buffer_size; ++p)
        if (memcmp(picture_buffer + p, tag, 4) == 0) return p;
    return -1;
}

// Seeded random buffers that hold none of the tags: bytes of every value; bytes drawn from the
// tags' characters and the values where a word's byte tests go wrong first (00, 7F, 80, FF);
// and a buffer of nothing but B, a first character in every byte of every word.
void fill_base(int kind, std::mt19937& random)
{
    static const uint8_t near_misses[] = {'B', 'M', 'H', 'D', 'C', 'A', 'P', 'O', 'Y', 0x00, 0x7F, 0x80, 0xFF};
    for (uint8_t& b : picture_buffer) {
        if (kind == 0) b = static_cast<uint8_t>(random());
        else if (kind == 1) b = near_misses[random() % sizeof near_misses];
        else b = 'B';
    }
    // A zero byte stands in no tag, so breaking each tag found with one makes no new tag.
    for (const char* tag : {"BMHD", "CMAP", "BODY"})
        for (int p = plain_search(tag, 0, picture_buffer_size); p >= 0; p = plain_search(tag, p, picture_buffer_size))
            picture_buffer[p + 1] = 0;
}

TEST(find_chunk, agrees_with_a_plain_search_at_every_offset_and_alignment)
{
    const char tags[3][chunk_tag_size + 1] = {"BMHD", "CMAP", "BODY"};
    std::mt19937 random(64000);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE("base buffer " + std::to_string(kind));
        fill_base(kind, random);
        uint16_t position;
        for (const auto& tag : tags) EXPECT_FALSE(find_chunk(tag, position)) << tag;

        // At each offset, one of the tags, after a broken start of 0 to 3 of its characters
        // ("BMHD", "BBMHD", "BMBMHD", "BMHBMHD"). Only the bytes from the broken start to the
        // tag's end change, so a tag that the plain search can find starts no earlier than 3
        // bytes before them. The dense buffers, slow to search, take the tag at every offset
        // of their first and last 2,048 only.
        constexpr int last = picture_buffer_size - 4;
        for (int p = 0; p <= last; ++p) {
            if (kind != 0 && p == 2048) p = last - 2048;
            const auto& tag = tags[p % 3];
            const int start = std::max(0, p - (p / 3) % 4);
            uint8_t saved[8];
            memcpy(saved, picture_buffer + start, static_cast<size_t>(p + 4 - start));
            memcpy(picture_buffer + start, tag, static_cast<size_t>(p - start));
            memcpy(picture_buffer + p, tag, 4);

            const int expected = plain_search(tag, start - 3, p + 3);
            ASSERT_EQ(expected, p) << "the tag was planted at " << p;
            position = 0xFFFF;
            ASSERT_TRUE(find_chunk(tag, position)) << tag << " at " << p;
            ASSERT_EQ(position, expected) << tag;
            memcpy(picture_buffer + start, saved, static_cast<size_t>(p + 4 - start));
        }

        // The start of a tag in the last one, two or three bytes is no tag.
        for (const auto& tag : tags) {
            for (int cut = 1; cut <= 3; ++cut) {
                memcpy(picture_buffer + picture_buffer_size - cut, tag, static_cast<size_t>(cut));
                EXPECT_FALSE(find_chunk(tag, position)) << tag << " cut to " << cut << " by the end";
            }
            memset(picture_buffer + picture_buffer_size - 3, 0, 3);
        }
    }
}

// --- load_palette -----------------------------------------------------------------------

TEST(load_palette, drops_the_two_low_bits_in_place_and_sets_all_256_registers)
{
    reset_fake_platform();
    const std::vector<uint8_t> values = {0, 3, 4, 128, 240, 252, 255};
    put(100, values);
    picture_buffer[100 + 767] = 0xFF;  // blue of register 255
    picture_buffer[100 + 768] = 0xFF;  // the byte after the colour map
    load_palette(100);

    const std::vector<uint8_t> converted = {0, 0, 1, 32, 60, 63, 63};
    EXPECT_EQ(std::vector<uint8_t>(picture_buffer + 100, picture_buffer + 107), converted);
    EXPECT_EQ(picture_buffer[100 + 767], 63);
    EXPECT_EQ(picture_buffer[100 + 768], 0xFF) << "the colour map is 768 bytes, whatever follows";
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set dac 0 256"});
    EXPECT_EQ(std::vector<uint8_t>(fake.dac.begin(), fake.dac.begin() + 7), converted);
    EXPECT_EQ(fake.dac[767], 63);
}

TEST(load_palette, colour_map_past_the_buffer_end_reads_as_zero_there)
{
    for (const uint16_t inside : {0, 1, 10, 767}) {
        SCOPED_TRACE(inside);
        reset_fake_platform();
        const uint16_t start = picture_buffer_size - inside;
        memset(picture_buffer + start, 0xFF, inside);
        load_palette(start);
        for (uint16_t i = 0; i < 768; ++i) ASSERT_EQ(fake.dac[i], i < inside ? 63 : 0) << i;
        EXPECT_EQ(fake.calls, std::vector<std::string>{"set dac 0 256"});
    }
    reset_fake_platform();
    load_palette(picture_buffer_size + 4);  // a tag in the last four bytes
    EXPECT_EQ(fake.dac, std::vector<uint8_t>(768, 0));
}

// --- unpack_body ------------------------------------------------------------------------

struct body_case {
    const char* name;
    std::vector<uint8_t> packed;
    uint16_t count;
    std::vector<uint8_t> pixels;
};

TEST(unpack_body, follows_the_runs_until_the_count_runs_out)
{
    const body_case cases[] = {
        {"literal, repeat, literal", hex("02 11 22 33 FE 44 00 55"), 8, hex("11 22 33 44 44 44 55")},
        {"shortest repeat", hex("FF 99"), 2, hex("99 99")},
        {"80 is no run", hex("80 00 11"), 3, hex("11")},
        {"80 between runs", hex("00 11 80 00 22"), 5, hex("11 22")},
        {"count 0", hex("02 11 22 33"), 0, {}},
        {"count ends after a literal's control byte", hex("00 11 02 22 33 44"), 3, hex("11")},
        {"count ends after a repeat's control byte", hex("00 11 FD 22"), 3, hex("11")},
        {"count ends inside a literal", hex("04 11 22 33 44 55"), 3, hex("11 22")},
        {"a repeat's value byte takes the whole run", hex("FE 44"), 2, hex("44 44 44")},
        {"zero bytes after the data: a pixel each pair", hex("01 11 22"), 13, hex("11 22 00 00 00 00 00")},
        {"longest literal", concat(hex("7F"), std::vector<uint8_t>(128, 0x5A)), 129, std::vector<uint8_t>(128, 0x5A)},
        {"longest repeat", hex("81 EE"), 2, std::vector<uint8_t>(128, 0xEE)},
        {"runs go on across rows", hex("81 01 81 01 81 02"), 6,
         concat(std::vector<uint8_t>(256, 1), std::vector<uint8_t>(128, 2))},
    };
    for (const body_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_fake_platform();
        put(1000, c.packed);
        unpack_body(1000, c.count);
        EXPECT_EQ(frame_start(c.pixels.size() + 1), concat(c.pixels, {unwritten}));
        for (const std::string& call : fake.calls) EXPECT_NE(call.substr(call.rfind(' ')), " 0") << call;
    }
}

TEST(unpack_body, stops_at_the_frames_64000_bytes)
{
    // 499 runs of 128 bytes and a literal of 118 leave 10 bytes of the frame.
    std::vector<uint8_t> packed;
    for (int i = 0; i < 499; ++i) packed.insert(packed.end(), {0x81, 0x03});
    packed.push_back(117);
    packed.insert(packed.end(), 118, 0x04);
    for (const bool repeat : {true, false}) {
        SCOPED_TRACE(repeat ? "repeat of 20" : "literal of 20");
        std::vector<uint8_t> body = packed;
        if (repeat) body.insert(body.end(), {0xED, 0x07});
        else {
            body.push_back(19);
            for (uint8_t b = 0x10; b < 0x10 + 20; ++b) body.push_back(b);
        }
        reset_fake_platform();
        put(0, body);
        unpack_body(0, static_cast<uint16_t>(body.size()));
        const std::vector<uint8_t> last(fake.frame.begin() + 63990, fake.frame.begin() + 64001);
        EXPECT_EQ(last, repeat ? hex("07 07 07 07 07 07 07 07 07 07 AA")
                               : hex("10 11 12 13 14 15 16 17 18 19 AA"));
    }

    // 500 runs of 128 fill the frame exactly; what follows is not taken.
    reset_fake_platform();
    for (int i = 0; i < 500; ++i) put(2 * i, hex("81 03"));
    put(1000, hex("00 77"));
    unpack_body(0, 1002);
    EXPECT_EQ(calls_starting_with("frame").size(), 500u);
    EXPECT_EQ(fake.frame[63999], 3);
    EXPECT_EQ(fake.frame[64000], unwritten);
}

TEST(unpack_body, stops_at_the_end_of_the_buffer)
{
    reset_fake_platform();
    put(picture_buffer_size - 2, hex("01 11"));
    unpack_body(picture_buffer_size - 2, 100);
    EXPECT_EQ(frame_start(2), hex("11 AA"));

    for (const uint16_t start : {picture_buffer_size, static_cast<uint16_t>(picture_buffer_size + 4)}) {
        reset_fake_platform();
        unpack_body(start, 65535);
        EXPECT_TRUE(fake.calls.empty());
    }
}

// --- show_picture -----------------------------------------------------------------------

// A bitmap header whose length says 20 and which holds only the size, 320 x 200.
const std::vector<uint8_t> header = iff_chunk_claiming("BMHD", 20, hex("01 40 00 C8"));

std::vector<uint8_t> colour_map(uint16_t entries, uint8_t value)
{
    return iff_chunk_claiming("CMAP", entries * 3u, std::vector<uint8_t>(entries * 3u, value));
}

// A BODY whose length is the four bytes given.
std::vector<uint8_t> body(const std::vector<uint8_t>& length, const std::vector<uint8_t>& data)
{
    return iff_chunk_claiming("BODY", get_u32(length.data()), data);
}

void show(const std::vector<uint8_t>& file)
{
    reset_fake_platform();
    put(0, file);
    show_picture();
}

TEST(show_picture, missing_tags_stop_it_where_they_are_searched)
{
    show(concat(colour_map(256, 0x80), body(hex("00 00 00 02"), hex("FF 01"))));
    EXPECT_TRUE(fake.calls.empty()) << "no BMHD: neither palette nor frame";

    show(concat(header, body(hex("00 00 00 02"), hex("FF 01"))));
    EXPECT_TRUE(fake.calls.empty()) << "no CMAP";

    show(concat(header, colour_map(256, 0x80)));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set dac 0 256"}) << "no BODY: the palette only";
}

TEST(show_picture, body_tag_among_a_short_colour_maps_converted_bytes_is_not_found)
{
    const std::vector<uint8_t> file = concat(concat(header, colour_map(32, 0xFC)), body(hex("00 00 00 02"), hex("FF 01")));
    show(file);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set dac 0 256"});
    // Registers 32 on hold the converted BODY chunk and the zeros after the file.
    EXPECT_EQ(std::vector<uint8_t>(fake.dac.begin() + 96, fake.dac.begin() + 100), hex("10 13 11 16"));

    // A second BODY past the 768 converted bytes is the one found.
    std::vector<uint8_t> later = file;
    later.resize(header.size() + 8 + 768);
    show(concat(later, body(hex("00 01 00 02"), hex("FE 09"))));  // the high half is not used
    EXPECT_EQ(frame_start(4), hex("09 09 09 AA"));
}

TEST(show_picture, finds_each_chunk_by_its_tag_alone)
{
    // Another order, a BODY in an annotation ahead of the real one, two colour maps,
    // and a length whose high half is not zero.
    const std::vector<uint8_t> annotation =
        concat(concat(text("ANNO"), hex("00 00 00 10")), concat(text("a BODY"), hex("78 78 00 03 FF 05 20 20")));
    show(concat(concat(concat(annotation, body(hex("00 01 00 02"), hex("FF 06"))), colour_map(256, 0x40)),
                concat(colour_map(256, 0xFC), header)));
    // The annotation's "BODY" has bytes 00 03 at +6, +7 and data FF 05.
    EXPECT_EQ(frame_start(3), hex("05 05 AA"));
    EXPECT_EQ(fake.dac[0], 0x10) << "the first colour map";
}

TEST(show_picture, body_length_bytes_past_the_file_or_the_buffer_read_as_zero)
{
    // The tag as a short file's last four bytes: its length is the zeros after the file.
    show(concat(concat(header, colour_map(256, 0)), text("BODY")));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set dac 0 256"});

    for (const uint16_t at : {picture_buffer_size - 4, picture_buffer_size - 7}) {
        SCOPED_TRACE(at);
        reset_fake_platform();
        put(0, concat(header, colour_map(256, 0)));
        memset(picture_buffer + 1000, 0xFF, picture_buffer_size - 1000);
        put(at, text("BODY"));
        show_picture();
        EXPECT_EQ(fake.calls, std::vector<std::string>{"set dac 0 256"}) << "count 0 or data past the end";
    }
}

} // namespace
