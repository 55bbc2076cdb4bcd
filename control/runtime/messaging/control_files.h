// Where the control keeps its own files: the data store's record log and the
// flash card image, named after the host program. Their place is beside the
// program, where its folder can be written and no other running program uses
// them; otherwise the user's data folder for the program. A place is held by
// a lock on a file beside the log for as long as the firmware runs, so that
// two programs running side by side (two copies of one program, or an
// installed program that two users run) never share one log.
#pragma once

#include <string>
#include <string_view>

namespace qp {

class ControlFilesPlace {
public:
    ControlFilesPlace() = default;
    ~ControlFilesPlace() { Release(); }
    ControlFilesPlace(const ControlFilesPlace&) = delete;
    ControlFilesPlace& operator=(const ControlFilesPlace&) = delete;

    // Takes the first free place for the program at `program_path`; false
    // when none can be had (nothing is held then, and Base() is the place
    // beside the program).
    bool Take(std::string_view program_path);
    // Lets the place go for other programs.
    void Release();
    // The path of the files without their extensions.
    [[nodiscard]] const std::string& Base() const { return base_; }

private:
    int lock_ = -1;
    std::string base_;
};

// The program's own folder in the user's data folder: $XDG_DATA_HOME (or
// $HOME/.local/share) followed by the program's name; empty when neither
// variable names a folder.
[[nodiscard]] std::string UserDataFolderOf(std::string_view program_name);

}  // namespace qp
