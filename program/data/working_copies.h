// The working copies of the GPS data files that the control loads and saves.
// Each load or save works on a copy of its own, made afresh for it, created
// exclusively with a name no other piece of work has, in a place of this
// program's inside the working folder. A place is a folder held by a lock on
// a file in it for as long as the program runs, so that programs that share
// the working folder (a home shared by two machines, sessions with and
// without a runtime folder of their own) never touch each other's copies. A
// start removes the copies in places whose program is gone, and nothing else.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace ktv {

class WorkingCopies {
public:
    // Removes what programs that are gone left in `folder`.
    explicit WorkingCopies(std::string folder);
    // Removes the copies still here and the place.
    ~WorkingCopies();
    WorkingCopies(const WorkingCopies&) = delete;
    WorkingCopies& operator=(const WorkingCopies&) = delete;

    // Makes a new, empty working copy for one piece of work: 0 and its path,
    // or the system error of making it (the place is taken at the first copy).
    [[nodiscard]] int Make(std::string& path);
    // Removes a copy that Make made; any other name is left alone.
    void Remove(const std::string& path);
    // Whether a name leads into the working folder, through the links on its
    // way: no file a user names may lie where the program keeps its copies.
    [[nodiscard]] bool Holds(const std::string& path) const;
    [[nodiscard]] const std::string& Folder() const { return folder_; }

private:
    // 0 once a place is held, or the system error.
    [[nodiscard]] int TakePlace();

    std::string folder_;
    // The place's folder while its lock is held.
    std::string place_;
    int lock_ = -1;
    uint64_t made_ = 0;
    std::set<std::string> copies_;
};

}  // namespace ktv
