// minimal-wayland PICTURE.ppm: the least that a Wayland client does to show a picture, as
// bench/wayland-time's measure of what showing one costs at all on a compositor, as
// minimal-window is on X: it reads a binary PPM into a 640 x 480 buffer in shared memory, each
// picture pixel as a 2 x 2 block, makes an xdg-shell toplevel with no frame, attaches the
// buffer at the first configure, then waits to be ended. Only the C library and
// libwayland-client. Exit code 2 when the picture or the compositor cannot be had.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int width = 640, height = 480;
constexpr int stride = width * 4, size = stride * height;

struct client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* base = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
};

void global_announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* c = static_cast<client*>(data);
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        c->base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void global_removed(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener registry_listener = {global_announced, global_removed};

void pinged(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
constexpr xdg_wm_base_listener base_listener = {pinged};

void surface_configured(void* data, xdg_surface* shell_surface, uint32_t serial)
{
    auto* c = static_cast<client*>(data);
    xdg_surface_ack_configure(shell_surface, serial);
    wl_surface_attach(c->surface, c->buffer, 0, 0);
    wl_surface_damage(c->surface, 0, 0, width, height);
    wl_surface_commit(c->surface);
}
constexpr xdg_surface_listener surface_listener = {surface_configured};

void toplevel_configured(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void closed(void*, xdg_toplevel*) {}
constexpr xdg_toplevel_listener toplevel_listener = {toplevel_configured, closed, nullptr, nullptr};

} // namespace

int main(int argc, char** argv)
{
    FILE* ppm = argc == 2 ? fopen(argv[1], "rb") : nullptr;
    int picture_width = 0, picture_height = 0, maximum = 0;
    if (ppm == nullptr || fscanf(ppm, "P6 %d %d %d", &picture_width, &picture_height, &maximum) != 3 ||
        fgetc(ppm) == EOF || maximum != 255 || picture_width <= 0 || picture_height <= 0 ||
        picture_width > width / 2 || picture_height > height / 2) {
        fputs("usage: minimal-wayland PICTURE.ppm (binary, at most 320 x 240)\n", stderr);
        return 2;
    }
    // The picture doubled, as XRGB with the unused byte 255, in memory that the compositor maps.
    const int fd = memfd_create("minimal-wayland", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return 2;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return 2;
    auto* pixels = static_cast<uint32_t*>(memory);
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x) {
            unsigned char rgb[3];
            if (fread(rgb, 1, 3, ppm) != 3) return 2;
            const uint32_t pixel = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
            uint32_t* block = pixels + 2 * y * width + 2 * x;
            block[0] = block[1] = block[width] = block[width + 1] = pixel;
        }
    fclose(ppm);

    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return 2;
    client c;
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, &c);
    if (wl_display_roundtrip(display) < 0 || !c.compositor || !c.shm || !c.base) return 2;
    xdg_wm_base_add_listener(c.base, &base_listener, nullptr);
    wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, size);
    c.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    c.surface = wl_compositor_create_surface(c.compositor);
    xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(c.base, c.surface);
    xdg_surface_add_listener(shell_surface, &surface_listener, &c);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, nullptr);
    wl_surface_commit(c.surface);
    while (wl_display_dispatch(display) >= 0) {}
    return 2;
}
