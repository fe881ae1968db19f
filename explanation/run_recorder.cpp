#include "explanation/run_record.hpp"

#include "picture/picture.hpp"
#include "video/video.hpp"

void watch_runs(run_recorder* recorder)
{
    service_watcher = recorder;
    step_watcher = recorder;
}

void run_recorder::opened(const char* name, uint8_t mode, bool ok, int error)
{
    record.open = run_record::open_call{name, mode, ok, error};
}

void run_recorder::moved(uint16_t, uint8_t origin, bool ok, int error, uint32_t position)
{
    record.file_calls.push_back({run_record::file_call::service::seek, ok, error, origin, position, 0, 0});
}

void run_recorder::read(uint16_t, const uint8_t* destination, uint16_t count, bool ok, int error,
                        uint16_t delivered)
{
    if (ok) record.file_bytes.insert(record.file_bytes.end(), destination, destination + delivered);
    record.file_calls.push_back({run_record::file_call::service::read, ok, error, 0, 0, count, delivered});
}

void run_recorder::closed(uint16_t, bool ok, int error)
{
    record.file_calls.push_back({run_record::file_call::service::close, ok, error, 0, 0, 0, 0});
}

void run_recorder::mode_set(uint8_t mode)
{
    if (mode == mode_13h) record.mode_13h_set = true;
}

void run_recorder::dac_set(uint8_t, uint16_t count, const uint8_t*)
{
    record.dac_registers_set = count;
}

void run_recorder::frame_written(uint16_t, uint16_t count)
{
    record.pixels_written += count;
}

void run_recorder::searched(const char (&tag)[chunk_tag_size + 1], bool found, uint16_t position)
{
    record.searches.push_back({tag, found, position});
}

void run_recorder::converting(uint16_t data_start)
{
    // The viewer's own search, over the bytes as loaded: a "BODY" that the later search does
    // not find again was hidden by the conversion.
    uint16_t body;
    const bool found = find_chunk("BODY", body);
    record.palette = run_record::palette_load{data_start, found ? std::optional<uint16_t>(body) : std::nullopt};
}

void run_recorder::unpacking(uint16_t data_start, uint16_t count)
{
    record.body = run_record::body_unpacking{data_start, count};
}
