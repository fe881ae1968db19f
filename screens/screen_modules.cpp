#include "screens/screen_modules.hpp"

#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

namespace {

// The folders of the program's library search path, its run path first, $ORIGIN expanded.
std::vector<std::string> search_folders()
{
    void* program = dlopen(nullptr, RTLD_LAZY);
    Dl_serinfo size;
    if (program == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return {};
    std::vector<char> storage(size.dls_size);
    auto* search = reinterpret_cast<Dl_serinfo*>(storage.data());
    *search = size;
    if (dlinfo(program, RTLD_DI_SERINFO, search) != 0) return {};
    std::vector<std::string> folders;
    for (unsigned i = 0; i < search->dls_cnt; ++i) folders.emplace_back(search->dls_serpath[i].dls_name);
    return folders;
}

// The module called module, loaded from the first search folder that holds it. The search is
// made here rather than left to dlopen, which would search the run path of whoever calls it,
// and a sanitizer's run-time library calls it in the program's place. Says in one line why
// the module is not loaded.
void* loaded_module(const char* module)
{
    for (const std::string& folder : search_folders()) {
        const std::string path = folder + "/" + module;
        if (access(path.c_str(), F_OK) != 0) continue;
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) fprintf(stderr, "vgaview: %s\n", dlerror());
        return library;
    }
    fprintf(stderr, "vgaview: %s is not installed\n", module);
    return nullptr;
}

// The function called symbol of the module, the module kept loaded for the rest of the run.
void* module_function(const char* module, const char* symbol)
{
    void* library = loaded_module(module);
    void* function = library ? dlsym(library, symbol) : nullptr;
    if (library && function == nullptr) fprintf(stderr, "vgaview: %s\n", dlerror());
    return function;
}

} // namespace

std::unique_ptr<window_screen> window_of_module(const char* module, const vga_state& vga, const std::string& name,
                                                std::string& why)
{
    auto* open = reinterpret_cast<decltype(&vgaview_window)>(module_function(module, "vgaview_window"));
    if (open == nullptr) {
        why = "its module does not load";
        return nullptr;
    }
    char reason[256] = {};
    std::unique_ptr<window_screen> window(open(&vga, name.c_str(), reason, sizeof reason));
    if (!window) why = reason;
    return window;
}

bool show_through_terminal_module(const vga_state& vga, int fd)
{
    auto* show = reinterpret_cast<decltype(&vgaview_terminal)>(module_function("vgaview-terminal.so", "vgaview_terminal"));
    if (show) show(&vga, fd);
    return show != nullptr;
}
