// The registration store: what self-registering modules record, so that a host
// program can find a library by the programmatic identifier or class of the
// object it wants. A text file under the user's configuration folder, one entry
// a line: key, a tab, value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class RegistrationStore {
public:
    // Longer keys and values, and lines past the count, are not kept.
    static constexpr size_t kMaxKey = 256;
    static constexpr size_t kMaxValue = 4096;
    static constexpr size_t kMaxEntries = 10000;

    // $XDG_CONFIG_HOME, else $HOME/.config, then "qp-automation/registrations";
    // empty when neither variable is set.
    [[nodiscard]] static std::string DefaultPath();

    // The store at DefaultPath().
    RegistrationStore();
    explicit RegistrationStore(std::string path);

    // Reads the file; a missing file is an empty store. False when the file
    // exists but cannot be read.
    [[nodiscard]] bool Load();
    // Writes the entries to a new file that then replaces the old one, making
    // the folder first. False when it cannot.
    [[nodiscard]] bool Save() const;

    // False when the key or value is empty, too long or holds a tab or line
    // break, or the store is full.
    [[nodiscard]] bool Set(std::string_view key, std::string_view value);
    bool Remove(std::string_view key);
    [[nodiscard]] std::optional<std::string> Get(std::string_view key) const;

private:
    // Tests read every entry through their probe.
    friend struct RegistrationStoreProbe;

    std::string path_;
    std::map<std::string, std::string, std::less<>> entries_;
};

// The entries of a store's text; lines that are not a valid entry are skipped.
[[nodiscard]] std::map<std::string, std::string, std::less<>> ParseRegistrations(std::string_view text);

}  // namespace platform
