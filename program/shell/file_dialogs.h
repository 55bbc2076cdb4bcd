// The common file dialog as the shell uses it: Open and Save As with flags, a
// starting folder, a default extension, a file name and a filter. The forms
// layer will give the program its own; until then the shell asks Qt, and
// tests put a scripted one in place.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace ktv {

// Flags of the dialog.
inline constexpr int32_t cdlOFNOverwritePrompt = 2;
inline constexpr int32_t cdlOFNHideReadOnly = 4;
inline constexpr int32_t cdlOFNHelpButton = 16;

struct FileDialogRequest {
    bool save = false;
    int32_t Flags = 0;
    std::string InitDir;
    std::string DefaultExt;
    std::string FileName;
    std::string Filter;  // "Text|pattern|Text|pattern"
    int32_t FilterIndex = 1;
    bool operator==(const FileDialogRequest&) const = default;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, or nothing when the user cancelled.
    virtual std::optional<std::string> Show(const FileDialogRequest& request) = 0;
};

// Qt's file dialogs, modal to the window.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> Show(const FileDialogRequest& request) override;

private:
    QWidget* parent_;
};

// Answers from a script, in order (nothing = Cancel); every request is kept.
// A dialog shown with no answer left is cancelled.
class ScriptedFileDialogs : public FileDialogs {
public:
    void Answer(std::optional<std::string> answer) { answers_.push_back(std::move(answer)); }
    std::optional<std::string> Show(const FileDialogRequest& request) override {
        asked.push_back(request);
        if (answers_.empty()) {
            return std::nullopt;
        }
        std::optional<std::string> answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::vector<FileDialogRequest> asked;

private:
    std::deque<std::optional<std::string>> answers_;
};

}  // namespace ktv
