// Checking the binder's header and reading build lists.
#include "outside/atlasbinder/bind_request.h"

#include <cstring>

namespace atlasbinder {
namespace {

// Copies the text, so the request does not depend on the caller's pointers after the call.
bool ReadText(const char* text, std::string& out) {
    if (text == nullptr) {
        return false;
    }
    // Looks one byte past the limit and no further: 4096 characters pass, while a longer or
    // unterminated text gives 4097 and is refused.
    const size_t length = strnlen(text, kMaxPathLength + 1);
    if (length > kMaxPathLength) {
        return false;
    }
    out.assign(text, length);
    return true;
}

}  // namespace

// Clears the request first; after a false return it may be partly filled.
bool ReadBindHeader(const tBindAtlasHeader* header, BindRequest& request) {
    request = BindRequest{};
    if (header == nullptr || header->pair_count < 0 || header->pair_count > kMaxLayerPairs ||
        header->block_count < 0 || header->block_count > kMaxBlocks ||
        (header->pair_count > 0 && header->pairs == nullptr) ||
        (header->block_count > 0 && header->blocks == nullptr)) {
        return false;
    }
    // Only the output path must be non-empty here; the other two need only be non-null and within
    // the limit.
    if (!ReadText(header->output_path, request.output_path) || request.output_path.empty() ||
        !ReadText(header->build_list_path, request.build_list_path) ||
        !ReadText(header->definition_library_path, request.definition_library_path)) {
        return false;
    }
    for (int32_t i = 0; i < header->pair_count; ++i) {
        std::string first;
        std::string second;
        if (!ReadText(header->pairs[i].first, first) || !ReadText(header->pairs[i].second, second)) {
            return false;
        }
        // Acts as a switch at any index and stays out of the layers, where it would be matched
        // against category names.
        if (first == "*" && second == kEstimateLayer) {
            request.estimate = true;
            continue;
        }
        request.layers.emplace_back(std::move(first), std::move(second));
    }
    request.blocks.assign(header->blocks, header->blocks + header->block_count);
    return true;
}

bool ParseBuildList(std::string_view text, std::vector<std::string>& paths) {
    paths.clear();
    size_t lines = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Text after the last newline still counts as a line, but "a\n" gives one line, not two.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines count towards the limit too, and the length is taken without the CR.
        if (++lines > kMaxBuildListLines || line.size() > kMaxBuildListLine ||
            line.find('\0') != std::string_view::npos) {
            return false;
        }
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            paths.emplace_back(line);
        }
    }
    return true;
}

}  // namespace atlasbinder
