// The recent-file list at the end of the File menu, as the elements of its menu
// array: element 0 exists from the start (a hidden separator); once n files are
// listed, elements 0 to n - 1 are the files, newest first, and element n is the
// separator below them. The menu shows these elements; this model keeps them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ktv {

inline constexpr size_t kMaxRecentFiles = 6;

struct MenuArrayItem {
    std::string Caption = "-";
    std::string Tag;
    bool Visible = false;
    bool Enabled = true;
    bool operator==(const MenuArrayItem&) const = default;
};

class RecentFileList {
public:
    RecentFileList() : items_(1) {}

    [[nodiscard]] const std::vector<MenuArrayItem>& Items() const { return items_; }
    [[nodiscard]] size_t Count() const { return items_.size(); }
    // The listed files, newest first.
    [[nodiscard]] std::vector<std::string> Files() const;

    // Puts the file at the top: a listed name (compared exactly) moves up, a
    // new one pushes the others down, and at most six are kept.
    void UpdateMenu(const std::string& FileName);

    // The settings reader's direct rebuild from a "File<n>" line: loads one
    // more element and makes element n the separator and element n - 1 the
    // file. False when an element it addresses does not exist (the lines came
    // out of order), which ends the load.
    [[nodiscard]] bool LoadFileLine(int n, const std::string& path);

private:
    void SetEntry(size_t index, const std::string& path);
    std::vector<MenuArrayItem> items_;
};

}  // namespace ktv
