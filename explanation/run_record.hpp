// What one run of the viewer did, as vgaview-explain and the page learn it: the service calls
// that the platform reports, and the picture steps that show_picture reports.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "picture/step_observer.hpp"
#include "platform/observer.hpp"

struct run_record {
    struct open_call {
        std::string name;
        uint8_t mode;
        bool ok;
        int error;  // errno after a failure
    };
    // A file service after the open, in the order called.
    struct file_call {
        enum class service { seek, read, close } what;
        bool ok;
        int error;
        uint8_t origin;      // seek: from the start, the current position or the end
        uint32_t position;   // seek: where the pointer went
        uint16_t asked;      // read
        uint16_t delivered;  // read
    };
    struct chunk_search {
        std::string tag;
        bool found;
        uint16_t position;
    };
    struct palette_load {
        uint16_t data_start;
        // Where find_chunk saw "BODY" just before the colour map was converted.
        std::optional<uint16_t> body_before;
    };
    struct body_unpacking {
        uint16_t data_start;
        uint16_t count;
    };

    bool mode_13h_set = false;
    std::optional<open_call> open;
    std::vector<file_call> file_calls;
    // The file's bytes as the reads delivered them, before the viewer changed any.
    std::vector<uint8_t> file_bytes;
    // Where the viewer read none of a file that it opened (one too large, say), its first
    // bytes as the program read them itself, to tell what kind of file it is; else empty.
    std::vector<uint8_t> file_start;
    std::vector<chunk_search> searches;
    std::optional<palette_load> palette;
    uint16_t dac_registers_set = 0;
    std::optional<body_unpacking> body;
    uint32_t pixels_written = 0;
};

// The first bytes of a file that tell what kind of file it is, as many as are read for that.
inline constexpr size_t file_start_size = 32;

// Whether the run opened a file and read none of it, so that its first bytes (file_start_size
// at most) are the program's own to read into file_start.
inline bool wants_file_start(const run_record& run)
{
    return run.open && run.open->ok && run.file_bytes.empty();
}

// Writes the service calls and the picture steps of the runs it watches into record.
class run_recorder final : public service_observer, public step_observer {
public:
    explicit run_recorder(run_record& into) : record(into) {}

    void opened(const char* name, uint8_t mode, bool ok, int error) override;
    void moved(uint16_t handle, uint8_t origin, bool ok, int error, uint32_t position) override;
    void read(uint16_t handle, const uint8_t* destination, uint16_t count, bool ok, int error,
              uint16_t delivered) override;
    void closed(uint16_t handle, bool ok, int error) override;
    void mode_set(uint8_t mode) override;
    void dac_set(uint8_t first, uint16_t count, const uint8_t* table) override;
    void frame_written(uint16_t offset, uint16_t count) override;
    void searched(const char (&tag)[chunk_tag_size + 1], bool found, uint16_t position) override;
    void converting(uint16_t data_start) override;
    void unpacking(uint16_t data_start, uint16_t count) override;

private:
    run_record& record;
};

// Has recorder watch the service calls and the picture steps of the runs to come; nothing
// watches them when it is null.
void watch_runs(run_recorder* recorder);
