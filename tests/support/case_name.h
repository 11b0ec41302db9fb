// A parametrised test's name made of its case's values, as gtest allows it (letters, digits
// and "_"): what a failing case's name shows is the case itself, not its position.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace test_support {

// The parts joined by "_"; a character gtest does not take becomes "_" (one beyond ASCII is
// written as its bytes' hex digits), an empty part "empty".
inline std::string case_name(std::initializer_list<std::string_view> parts) {
    std::string name;
    for (std::string_view part : parts) {
        if (!name.empty())
            name += '_';
        if (part.empty())
            name += "empty";
        for (unsigned char c : part) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                name += static_cast<char>(c);
            } else if (c >= 0x80) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                name += hex;
            } else {
                name += '_';
            }
        }
    }
    return name;
}

} // namespace test_support
