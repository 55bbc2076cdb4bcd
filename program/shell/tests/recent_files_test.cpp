/*
 * Checks the recent-file menu by opening names through UpdateMenu and by feeding numbered settings
 * lines to LoadFileLine, which must both arrive at the same items. The newest name comes first,
 * and a separator item captioned "-" closes a list in use, so Count is one more than the number of
 * names.
 */
#include "program/shell/recent_files.h"

#include <gtest/gtest.h>

namespace ktv {
namespace {

std::vector<std::string> Captions(const RecentFileList& list) {
    std::vector<std::string> captions;
    for (const MenuArrayItem& item : list.Items()) {
        captions.push_back(item.Caption);
    }
    return captions;
}

// A new list already has one element, which is not visible. The first name leaves two visible
// ones: the file and the separator.
TEST(RecentFiles, TheFirstFileTakesTheHiddenElement) {
    RecentFileList list;
    ASSERT_EQ(list.Count(), 1U);
    EXPECT_FALSE(list.Items()[0].Visible);
    list.UpdateMenu("A");
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"&1 A", "-"}));
    EXPECT_EQ(list.Items()[0], (MenuArrayItem{"&1 A", "A", true, true}));
    EXPECT_EQ(list.Items()[1], (MenuArrayItem{"-", "-", true, true}));
}

// Reopening a listed name moves it to the front, with case told apart, and a new name past six
// pushes the oldest out. After 1 to 8 are opened, reopening 5 gives 5 8 7 6 4 3.
TEST(RecentFiles, Sequences) {
    const struct {
        std::vector<std::string> opened;
        std::vector<std::string> expected;
    } cases[] = {
        {{"A", "B", "C", "B"}, {"B", "C", "A"}},
        {{"A", "B", "C", "C"}, {"C", "B", "A"}},
        {{"A", "B", "C", "A"}, {"A", "C", "B"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8"}, {"8", "7", "6", "5", "4", "3"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "5"}, {"5", "8", "7", "6", "4", "3"}},
        {{"1", "2", "3", "4", "5", "6", "1"}, {"1", "6", "5", "4", "3", "2"}},
        {{"a.qmp", "A.qmp"}, {"A.qmp", "a.qmp"}},
    };
    for (const auto& c : cases) {
        RecentFileList list;
        for (const std::string& name : c.opened) {
            list.UpdateMenu(name);
        }
        EXPECT_EQ(list.Files(), c.expected);
        EXPECT_LE(list.Count(), kMaxRecentFiles + 1);
        ASSERT_EQ(list.Count(), c.expected.size() + 1);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(list.Items()[i].Caption, "&" + std::to_string(i + 1) + " " + c.expected[i]);
            EXPECT_TRUE(list.Items()[i].Visible);
        }
        EXPECT_EQ(list.Items().back(), (MenuArrayItem{"-", "-", true, true}));
    }
}

TEST(RecentFiles, TheSettingsLinesRebuildTheSameShape) {
    RecentFileList written;
    for (const char* name : {"C", "B", "A"}) {
        written.UpdateMenu(name);
    }
    RecentFileList read;
    const std::vector<std::string> files = written.Files();
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(read.LoadFileLine(static_cast<int>(i + 1), files[i]));
    }
    EXPECT_EQ(read.Items(), written.Items());
}

TEST(RecentFiles, LinesOutOfOrderFail) {
    RecentFileList list;
    EXPECT_FALSE(list.LoadFileLine(2, "B"));
    EXPECT_EQ(list.Count(), 1U);
    RecentFileList repeated;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(repeated.LoadFileLine(1, "A"));
    }
    EXPECT_EQ(repeated.Count(), kMaxRecentFiles + 1);
}

}  // namespace
}  // namespace ktv
