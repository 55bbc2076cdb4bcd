// BindMap: reads the build list and its libraries, makes the custom map and
// writes it (or, for an estimate, its size) at the output path.
#include "outside/atlasbinder/bind_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "outside/atlasbinder/bind_request.h"
#include "outside/atlasbinder/custom_map.h"

namespace atlasbinder {
namespace {

// Files larger than this are not map libraries the binder will hold.
constexpr std::streamoff kMaxFileSize = std::streamoff{1} << 30;

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxFileSize) {
        return false;
    }
    in.seekg(0);
    bytes.resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

// Written beside the output and renamed over it, so that a failed write
// leaves no partial custom map behind. The part's name is short, so that it
// fits in the output's folder whatever the output's name.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.find_last_of('/');
    std::string part = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".bind-XXXXXX";
    const int fd = ::mkstemp(part.data());
    if (fd < 0) {
        return false;
    }
    // As a file the binder makes by its name would be.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
            !out.flush()) {
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

int32_t Bind(const tBindAtlasHeader* header) {
    BindRequest request;
    if (!ReadBindHeader(header, request)) {
        return kBindMapFailed;
    }
    std::vector<uint8_t> list;
    std::vector<std::string> paths;
    if (!ReadFile(request.build_list_path, list) ||
        !ParseBuildList(std::string_view(reinterpret_cast<const char*>(list.data()), list.size()), paths)) {
        return kBindMapFailed;
    }
    std::vector<std::vector<uint8_t>> libraries;
    for (const std::string& path : paths) {
        std::vector<uint8_t> bytes;
        // A listed library that is missing adds nothing; the others still do.
        if (ReadFile(path, bytes)) {
            libraries.push_back(std::move(bytes));
        }
    }
    const std::vector<uint8_t> map = MakeCustomMap(libraries, request.blocks, request.layers);
    if (map.empty()) {
        return kBindMapFailed;
    }
    if (request.estimate) {
        const auto size = static_cast<uint32_t>(map.size());
        const std::vector<uint8_t> bytes = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
        return WriteFileWhole(request.output_path, bytes) ? kBindMapDone : kBindMapFailed;
    }
    return WriteFileWhole(request.output_path, map) ? kBindMapDone : kBindMapFailed;
}

}  // namespace
}  // namespace atlasbinder

int32_t BindMap(const tBindAtlasHeader* header) {
    // Nothing may escape into the caller, which knows no exceptions.
    try {
        return atlasbinder::Bind(header);
    } catch (...) {
        return kBindMapFailed;
    }
}
