#include "make/iff.hpp"

#include <algorithm>
#include <string_view>

#include "common/big_endian.hpp"
#include "common/dac_colour.hpp"
#include "make/packing.hpp"

namespace {

constexpr uint8_t planes = 8;
constexpr uint8_t byte_run_1 = 1;
// A pixel of the 4:3 screen is 5 wide to 6 high.
constexpr uint8_t x_aspect = 5, y_aspect = 6;

void put_tag(std::vector<uint8_t>& out, std::string_view tag)
{
    out.insert(out.end(), tag.begin(), tag.end());
}

void put_chunk_header(std::vector<uint8_t>& out, std::string_view tag, size_t length)
{
    put_tag(out, tag);
    put_u32(out, static_cast<uint32_t>(length));
}

bool tag_at(const uint8_t* in, std::string_view tag)
{
    return std::string_view(reinterpret_cast<const char*>(in), tag.size()) == tag;
}

} // namespace

size_t body_budget(const std::string& source)
{
    const size_t mark = mark_start.size() + source.size();
    return picture_buffer_size - iff_overhead - (8 + mark + mark % 2);
}

std::vector<uint8_t> iff_picture(const std::vector<uint8_t>& pixels, const dac_table& dac, const std::string& source)
{
    std::vector<uint8_t> body;
    for (int y = 0; y < frame_height; ++y) pack_row(pixels.data() + y * frame_width, frame_width, body);

    std::vector<uint8_t> file;
    file.reserve(picture_buffer_size);
    put_chunk_header(file, "FORM", 0); // its length is set at the end
    put_tag(file, "PBM ");

    put_chunk_header(file, "BMHD", 20);
    put_u16(file, frame_width);
    put_u16(file, frame_height);
    put_u16(file, 0); // the picture's place on the page
    put_u16(file, 0);
    file.insert(file.end(), {planes, 0 /* no mask */, byte_run_1, 0 /* pad */});
    put_u16(file, 0); // the transparent colour, of no use without a mask
    file.insert(file.end(), {x_aspect, y_aspect});
    put_u16(file, frame_width); // the page
    put_u16(file, frame_height);

    // Each 6-bit value as 8 bits whose top 6 are the value: the viewer keeps those, and
    // other readers see the colour that the DAC shows.
    put_chunk_header(file, "CMAP", dac.size());
    for (const uint8_t v : dac) file.push_back(dac_component_8bit(v));

    put_chunk_header(file, "BODY", body.size());
    file.insert(file.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) file.push_back(0);

    const std::string mark = std::string(mark_start) + source;
    put_chunk_header(file, "ANNO", mark.size());
    put_tag(file, mark);
    if (mark.size() % 2 != 0) file.push_back(0);

    set_u32(file, 4, static_cast<uint32_t>(file.size() - 8));
    return file;
}

bool is_made_picture(const uint8_t* header)
{
    return tag_at(header, "FORM") && tag_at(header + 8, "PBM ") && tag_at(header + 12, "BMHD") &&
           get_u16(header + 20) == frame_width && get_u16(header + 22) == frame_height && header[28] == planes;
}

std::optional<std::string> made_from(std::span<const uint8_t> file)
{
    if (file.size() < made_picture_header_size || !is_made_picture(file.data())) return std::nullopt;
    const size_t end = std::min<size_t>(file.size(), size_t{8} + get_u32(file.data() + 4));
    for (size_t at = 12; at + 8 <= end;) {
        const size_t length = get_u32(file.data() + at + 4);
        if (length > end - at - 8) break;
        const std::string_view text(reinterpret_cast<const char*>(file.data() + at + 8), length);
        if (tag_at(file.data() + at, "ANNO") && text.starts_with(mark_start))
            return std::string(text.substr(mark_start.size()));
        at += 8 + length + length % 2;
    }
    return std::nullopt;
}
