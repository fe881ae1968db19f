#include "driver/shut_down.hpp"
#include "platform/dos.hpp"
#include "video/video.hpp"

void shut_down()
{
    // The picture stays on the screen; the next program's mode set gets the default palette.
    bios_default_palette_loading(default_palette_loading_on);
    dos_terminate(0);
}
