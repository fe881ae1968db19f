// File names that MS-DOS opens: up to 8 characters, a dot and up to 3, each a letter, a digit
// or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~; never a device's name (CON, NUL, LPT1 ... and
// those of the usual installable drivers, EMMXXXX0, XMSXXXX0 ...), which MS-DOS opens as the
// device whatever the extension.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// name in upper case as MS-DOS makes it, a to z alone: names that differ only so are one.
std::string dos_upper_case(std::string_view name);

// Whether name (a file's name without its folder) is such a name, in either case.
bool is_dos_name(std::string_view name);

// The file name for picture (a path) in a folder of such names: its own name without folder
// or extension, its letters of Latin-1 and Latin Extended-A written in ASCII (ü as U, ß as SS),
// in upper case, each other character as "_", cut to 8 characters, then ".LBM"; STDIN.LBM for
// standard input ("-"). Where that name is a device's, or usable(name) says that it may not be taken, the
// next of "~1", "~2" ... at the end of the name is tried; empty when none is left.
std::string dos_name_for(std::string_view picture, const std::function<bool(const std::string&)>& usable);
