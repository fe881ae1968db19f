// vgaview-explain and the page's module are linked with --wrap for find_chunk, load_palette
// and unpack_body (their mangled names, below and in explanation/CMakeLists.txt):
// show_picture's calls to them come here, are recorded, and go on to the viewer's own step,
// __real_... . A change of a step's signature changes its mangled name and the link fails here.
#include "explanation/run_record.hpp"
#include "picture/picture.hpp"

extern "C" {

bool __real__Z10find_chunkRA5_KcRt(const char (&tag)[chunk_tag_size + 1], uint16_t& position);
void __real__Z12load_palettet(uint16_t data_start);
void __real__Z11unpack_bodytt(uint16_t data_start, uint16_t count);

bool __wrap__Z10find_chunkRA5_KcRt(const char (&tag)[chunk_tag_size + 1], uint16_t& position)
{
    const bool found = __real__Z10find_chunkRA5_KcRt(tag, position);
    if (step_record) step_record->searches.push_back({tag, found, found ? position : uint16_t{0}});
    return found;
}

void __wrap__Z12load_palettet(uint16_t data_start)
{
    if (step_record) {
        // The viewer's own search, over the bytes as loaded: a "BODY" that the later search
        // does not find again was hidden by the conversion.
        uint16_t body;
        const bool found = __real__Z10find_chunkRA5_KcRt("BODY", body);
        step_record->palette = run_record::palette_load{data_start, found ? std::optional<uint16_t>(body) : std::nullopt};
    }
    __real__Z12load_palettet(data_start);
}

void __wrap__Z11unpack_bodytt(uint16_t data_start, uint16_t count)
{
    if (step_record) step_record->body = run_record::body_unpacking{data_start, count};
    __real__Z11unpack_bodytt(data_start, count);
}

} // extern "C"
