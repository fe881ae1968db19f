// A byte as two upper-case hex digits, as the logs of service calls write modes and settings:
// "set mode 13", "open F 02".
#pragma once

#include <stdio.h>

#include <string>

inline std::string hex_byte(unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, "%02X", value);
    return text;
}
