// The program's end.
#pragma once

// Switches default palette loading on and ends the program with return code 0.
[[noreturn]] void shut_down();
