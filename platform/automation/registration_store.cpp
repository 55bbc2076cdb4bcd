/*
 * Keeps a table of keys and values in memory and moves it to and from a text file as a whole. Load
 * replaces the table with the lines that ParseRegistrations accepts, while Set and Remove touch
 * memory only, so a change reaches the disk at the next Save. Set and the parser apply the same
 * ValidPart test, which is why Save can write entries with no escaping and read them back
 * unchanged.
 */
#include "platform/automation/registration_store.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform {
namespace {

// A tab inside a part would move the split between key and value, and a line break would end the
// entry early. Lengths count bytes, and a part of exactly max bytes passes.
bool ValidPart(std::string_view s, size_t max) {
    return !s.empty() && s.size() <= max && s.find_first_of("\t\r\n") == std::string_view::npos &&
           s.find('\0') == std::string_view::npos;
}

// Whether what was written to the file is on its disk: a rename over the old
// file before then could leave a crash with neither.
bool Synced(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // The close stands first in the expression so that the descriptor is released even when the
    // sync failed.
    return ::close(fd) == 0 && synced;
}

}  // namespace

std::map<std::string, std::string, std::less<>> ParseRegistrations(std::string_view text) {
    std::map<std::string, std::string, std::less<>> entries;
    size_t at = 0;
    // The limit counts distinct keys, since a repeated key replaces its entry without adding one.
    while (at < text.size() && entries.size() < RegistrationStore::kMaxEntries) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        // For a last line without a line break, end is the text's size, so this steps one past it
        // and the loop ends.
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, tab);
        const std::string_view value = line.substr(tab + 1);
        // Only the first tab splits the line, so a second one lands in the value and ValidPart
        // refuses the entry.
        if (ValidPart(key, RegistrationStore::kMaxKey) && ValidPart(value, RegistrationStore::kMaxValue)) {
            // When a key occurs twice, the later line wins.
            entries.insert_or_assign(std::string(key), std::string(value));
        }
    }
    return entries;
}

std::string RegistrationStore::DefaultPath() {
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME is passed over, as if unset, and HOME is tried next.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return (base / "qp-automation" / "registrations").string();
}

RegistrationStore::RegistrationStore() : RegistrationStore(DefaultPath()) {}

RegistrationStore::RegistrationStore(std::string path) : path_(std::move(path)) {}

bool RegistrationStore::Load() {
    // Clearing first means that a failed load leaves an empty store, not the earlier entries.
    entries_.clear();
    if (path_.empty()) {
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) {
        // exists gives false both for a missing file and for a failed check; only the second sets
        // ec.
        return !ec;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return false;
    }
    // The store is small; a file far larger than a full store is not read whole.
    constexpr std::streamsize kMaxFileBytes = 8 << 20;
    std::string text(static_cast<size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    // A file shorter than the buffer ends the read early, so gcount, not the stream's state, tells
    // how much text there is.
    text.resize(static_cast<size_t>(in.gcount()));
    entries_ = ParseRegistrations(text);
    return true;
}

bool RegistrationStore::Save() const {
    if (path_.empty()) {
        return false;
    }
    const std::filesystem::path path(path_);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        return false;
    }
    // The process id keeps two processes from writing the same temporary file. It lies in the
    // target's own folder, so the rename stays within one file system.
    const std::string temporary = path_ + ".new" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& [key, value] : entries_) {
            out << key << '\t' << value << '\n';
        }
        // Closing flushes the buffered text, so a write that fails only then still shows in the
        // test of the stream below.
        out.close();
        if (!out || !Synced(temporary)) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

bool RegistrationStore::Set(std::string_view key, std::string_view value) {
    if (!ValidPart(key, kMaxKey) || !ValidPart(value, kMaxValue)) {
        return false;
    }
    // An existing key is looked up before the count is tested, so its value can be replaced even
    // in a full store.
    const auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second = value;
        return true;
    }
    if (entries_.size() >= kMaxEntries) {
        return false;
    }
    entries_.emplace(std::string(key), std::string(value));
    return true;
}

bool RegistrationStore::Remove(std::string_view key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return false;
    }
    entries_.erase(it);
    return true;
}

std::optional<std::string> RegistrationStore::Get(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace platform
