#include "programs/screen_modules.hpp"

#include <dlfcn.h>
#include <stdio.h>

namespace {

// The function called symbol of the module, the module kept loaded for the rest of the run.
void* module_function(const char* module, const char* symbol)
{
    void* library = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    void* function = library ? dlsym(library, symbol) : nullptr;
    if (function == nullptr) fprintf(stderr, "vgaview: %s\n", dlerror());
    return function;
}

} // namespace

std::unique_ptr<window_screen> window_of_module(const char* module, const std::string& name)
{
    auto* open = reinterpret_cast<decltype(&vgaview_window)>(module_function(module, "vgaview_window"));
    return std::unique_ptr<window_screen>(open ? open(name.c_str()) : nullptr);
}

bool show_through_terminal_module(const hosted_vga_state& vga, int fd)
{
    auto* show = reinterpret_cast<decltype(&vgaview_terminal)>(module_function("vgaview-terminal.so", "vgaview_terminal"));
    if (show) show(&vga, fd);
    return show != nullptr;
}
