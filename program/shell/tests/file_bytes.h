// The whole of a file the program wrote, as bytes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace ktv::shell_tests {

// Empty when the file cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ktv::shell_tests
