// The MS-DOS services in the browser: the command tail from web_prefix, the file services and
// the program's end from the page (files.js and machine.js), each call then told to the
// watcher.
#include "platform/dos.hpp"
#include "platform/observer.hpp"
#include "platform/web/web.hpp"

uint8_t web_prefix[program_prefix_size];
service_observer* service_watcher;

// The page's services. Each returns 0, or the reason that the service failed as an errno value.
extern "C" {

[[clang::import_module("dos"), clang::import_name("open")]] int host_open(const char* name, uint8_t mode,
                                                                        uint16_t* handle);
[[clang::import_module("dos"), clang::import_name("seek")]] int host_seek(uint16_t handle, uint8_t origin,
                                                                        uint32_t* position);
[[clang::import_module("dos"), clang::import_name("read")]] int host_read(uint16_t handle, uint8_t* destination,
                                                                        uint16_t count, uint16_t* delivered);
[[clang::import_module("dos"), clang::import_name("close")]] int host_close(uint16_t handle);
// Closes the files left open and ends the run: it does not come back.
[[clang::import_module("dos"), clang::import_name("terminate")]] [[noreturn]] void host_terminate(uint8_t return_code);

} // extern "C"

uint8_t dos_prefix_byte(uint8_t offset)
{
    return web_prefix[offset];
}

bool dos_open_file(const char* name, uint8_t mode, uint16_t& handle)
{
    const int error = host_open(name, mode, &handle);
    if (service_watcher) service_watcher->opened(name, mode, error == 0, error);
    return error == 0;
}

bool dos_move_file_pointer(uint16_t handle, uint8_t origin, uint16_t& position_high, uint16_t& position_low)
{
    uint32_t position = 0;
    const int error = host_seek(handle, origin, &position);
    if (error == 0) {
        position_high = static_cast<uint16_t>(position >> 16);
        position_low = static_cast<uint16_t>(position);
    }
    if (service_watcher) service_watcher->moved(handle, origin, error == 0, error, position);
    return error == 0;
}

bool dos_read_file(uint16_t handle, uint8_t* destination, uint16_t count, uint16_t& delivered)
{
    delivered = 0;
    const int error = host_read(handle, destination, count, &delivered);
    if (service_watcher) service_watcher->read(handle, destination, count, error == 0, error, delivered);
    return error == 0;
}

bool dos_close_file(uint16_t handle)
{
    const int error = host_close(handle);
    if (service_watcher) service_watcher->closed(handle, error == 0, error);
    return error == 0;
}

void dos_terminate(uint8_t return_code)
{
    if (service_watcher) service_watcher->terminated(return_code);
    host_terminate(return_code);
}
