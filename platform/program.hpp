// The program that a platform loads and starts: the viewer. Declared here, beside the services
// that the platforms give it, since each platform calls it; the driver defines it.
#pragma once

// The program's entry: takes the name from the command tail, sets mode 13h, loads the file
// and shows the picture. Never returns: every path ends in the termination.
[[noreturn]] void viewer_main();

// Clears the storage that the viewer's steps share, the name and the picture buffer, to the
// zeros that loading the program afresh gives them (the steps' own working fields are set
// before they are read): a platform that runs the viewer more than once in one process calls
// it before each run after the first.
void clear_viewer_storage();
