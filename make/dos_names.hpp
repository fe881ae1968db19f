// File names that MS-DOS opens: up to 8 characters, a dot and up to 3, each a letter, a digit
// or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
#pragma once

#include <set>
#include <string>
#include <string_view>

// Whether name (a file's name without its folder) is such a name, in either case.
bool is_dos_name(std::string_view name);

// The file name for picture (a path) in a folder of such names: its own name without folder
// or extension, in upper case, each other character as "_", cut to 8 characters, then ".LBM".
// A name among taken (of this folder, upper case) is made unique with "~1", "~2" ... at its
// end; the name given is added to taken.
std::string dos_name_for(std::string_view picture, std::set<std::string>& taken);
