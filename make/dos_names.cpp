#include "make/dos_names.hpp"

#include <algorithm>

namespace {

constexpr size_t name_length = 8, extension_length = 3;
constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";

bool is_dos_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           punctuation.find(c) != std::string_view::npos;
}

bool all_dos_characters(std::string_view part)
{
    return std::all_of(part.begin(), part.end(), is_dos_character);
}

} // namespace

bool is_dos_name(std::string_view name)
{
    const size_t dot = name.find('.');
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    return !stem.empty() && stem.size() <= name_length && extension.size() <= extension_length &&
           all_dos_characters(stem) && all_dos_characters(extension);
}

std::string dos_name_for(std::string_view picture, std::set<std::string>& taken)
{
    std::string_view own = picture.substr(picture.rfind('/') + 1);
    if (const size_t dot = own.rfind('.'); dot != std::string_view::npos && dot > 0) own = own.substr(0, dot);
    std::string stem;
    for (const char c : own) {
        if (stem.size() == name_length) break;
        stem += is_dos_character(c) ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
    }
    if (stem.empty()) stem = "PICTURE";
    std::string name = stem + ".LBM";
    for (int n = 1; taken.count(name); ++n) {
        const std::string tail = "~" + std::to_string(n);
        name = stem.substr(0, name_length - tail.size()) + tail + ".LBM";
    }
    taken.insert(name);
    return name;
}
