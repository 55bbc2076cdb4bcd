// The recent-file list.
#include "program/shell/recent_files.h"

namespace ktv {

// Keeps the menu's files in one vector whose last element is not counted as a file. Tag holds the
// path, and SetEntry rebuilds the numbered Caption from it whenever an entry changes place.
// UpdateMenu reorders the list, while LoadFileLine rebuilds it from lines numbered upward from 1.
std::vector<std::string> RecentFileList::Files() const {
    std::vector<std::string> files;
    for (size_t i = 0; i + 1 < items_.size(); ++i) {
        files.push_back(items_[i].Tag);
    }
    return files;
}

void RecentFileList::SetEntry(size_t index, const std::string& path) {
    items_[index].Tag = path;
    items_[index].Caption = "&" + std::to_string(index + 1) + " " + path;
}

void RecentFileList::UpdateMenu(const std::string& FileName) {
    const size_t count = items_.size();
    for (size_t i = 0; i + 2 <= count && i + 1 < items_.size(); ++i) {
        if (items_[i].Tag != FileName) {
            continue;
        }
        for (size_t j = i + 1; j < items_.size(); ++j) {
            SetEntry(j - 1, items_[j].Tag);
        }
        // The shift left the separator's "-" in the last file slot; the move down below overwrites
        // it.
        items_.pop_back();
        break;
    }
    if (items_.size() < kMaxRecentFiles + 1) {
        items_.push_back(MenuArrayItem{"-", "-", true, true});
    }
    const size_t c = items_.size();
    const size_t k = c - 1 < kMaxRecentFiles ? c - 2 : kMaxRecentFiles - 1;
    // Runs from the bottom so each Tag is read before it is overwritten. With seven elements k is
    // 5, so a new name drops the sixth file.
    for (size_t i = k; i >= 1; --i) {
        SetEntry(i, items_[i - 1].Tag);
    }
    items_[k].Enabled = true;
    items_[k].Visible = true;
    SetEntry(0, FileName);
    items_[0].Visible = true;
}

bool RecentFileList::LoadFileLine(int n, const std::string& path) {
    if (n < 1 || n > static_cast<int>(kMaxRecentFiles)) {
        return true;
    }
    // Repeated lines in a hand-made file never grow the menu past its size.
    const bool loaded = items_.size() < kMaxRecentFiles + 1;
    if (loaded) {
        items_.push_back(MenuArrayItem{});
    }
    const auto index = static_cast<size_t>(n);
    // "File2" on a fresh list grows it to two elements, yet needs element 2; the growth is undone.
    if (index >= items_.size()) {
        if (loaded) {
            items_.pop_back();
        }
        return false;
    }
    items_[index] = MenuArrayItem{"-", "-", true, true};
    SetEntry(index - 1, path);
    items_[index - 1].Enabled = true;
    items_[index - 1].Visible = true;
    return true;
}

}  // namespace ktv
