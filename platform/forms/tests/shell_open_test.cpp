/*
 * Checks which names ShellOpen accepts and what it then hands over. The first test keeps the call
 * inside ScriptedDialogs and compares result codes and the recorded documents; the second lets it
 * go through QDesktopServices to a QObject that catches the URL. Both build real files in a
 * temporary folder, because the outcome depends on what exists on disk.
 */
#include "platform/forms/shell_open.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "platform/forms/dialogs.h"
#include "testsupport/scripted_dialogs.h"
#include "testsupport/temp_dir.h"

namespace platform {
namespace {

void Touch(const std::string& path) {
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // when the caller goes on.
    std::ofstream(path) << "<html></html>";
}

TEST(ShellOpen, OnlyAnExistingFileIsHandedOverAsItsFullPath) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.File("Help"));
    Touch(dir.File("Help/Main Frame.htm"));
    std::filesystem::create_directory(dir.File("Help/folder.htm"));
    testsupport::ScriptedDialogs dialogs;
    const struct {
        std::string file;
        std::string folder;
        int32_t result;
    } cases[] = {
        {"Main Frame.htm", dir.File("Help"), kShellOpened},
        {dir.File("Help/Main Frame.htm"), "", kShellOpened},  // a full path ignores the folder
        {"Main Frame.htm", dir.File("NoHelp"), SE_ERR_PNF},
        {"Missing.htm", dir.File("Help"), SE_ERR_FNF},
        {"", dir.File("Help"), SE_ERR_FNF},
        {"folder.htm", dir.File("Help"), SE_ERR_FNF},  // not a file
        {"Main Frame.htm; rm -rf /", dir.File("Help"), SE_ERR_FNF},
        {"$(touch pwned)", dir.File("Help"), SE_ERR_FNF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShellOpen(c.file, c.folder), c.result) << c.file;
    }
    // Two of the eight cases succeed, by folder and by full path, and both must give this one
    // resolved path; the refused names must leave no entry.
    const std::string full = std::filesystem::canonical(dir.File("Help/Main Frame.htm")).string();
    EXPECT_EQ(dialogs.documents, (std::vector<std::string>{full, full}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Help/pwned")));
    // Nothing that opens it.
    dialogs.open_documents = false;
    EXPECT_EQ(ShellOpen("Main Frame.htm", dir.File("Help")), SE_ERR_NOASSOC);
}

// Stands in for the desktop's opener of files.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    // Qt calls this by the name given to setUrlHandler, so it has to stay a slot of a Q_OBJECT
    // class.
    void Open(const QUrl& url) { urls.push_back(url); }
};

TEST(ShellOpen, TheQtServiceHandsTheDesktopAFileUrl) {
    testsupport::TempDir dir;
    // A name a command interpreter would act on.
    const std::string name = "a b; echo $(id) & 'c'.htm";
    Touch(dir.File(name));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    EXPECT_EQ(ShellOpen(name, dir.Path()), kShellOpened);
    // The handler is registered for the whole process and the catcher is a local, so it is removed
    // before ASSERT_EQ, which leaves the test at once on failure.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_TRUE(catcher.urls[0].isLocalFile());
    EXPECT_EQ(catcher.urls[0].toLocalFile().toStdString(), std::filesystem::canonical(dir.File(name)).string());
}

}  // namespace
}  // namespace platform

#include "shell_open_test.moc"
#include "testsupport/scripted_dialogs.h"
