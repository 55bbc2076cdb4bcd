// The symbol chooser: its rows, the current symbol's row, the modal choice by
// double-click, and closing without a choice.
#include "program/editors/symbol_selection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdlib>

#include "program/editors/tests/fake_host.h"

namespace ktv {
namespace {

using testing::Column;
using testing::FakeHost;

// Tests the symbol chooser through its modal call, which does not return until the chooser is
// dismissed. Each test therefore queues its checks and the user's action with WhenShown before
// calling GetNewSymbol, then compares the returned symbol number. The fake host supplies the
// document and symbol set that decide which rows appear.
class SymbolSelection : public ::testing::Test {
protected:
    void TearDown() override {
        // A deferred delete waits for an event loop, and none runs between tests, so it is flushed
        // here by hand; otherwise a chooser could outlive its host and carry over into the next
        // test.
        if (FrmSymbolSelection* chooser = LoadedSymbolSelection()) {
            chooser->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Runs `action` on the chooser once its modal display has begun.
    static void WhenShown(std::function<void(FrmSymbolSelection&)> action) {
        // The zero timer fires only once events are processed, here inside the modal loop. If the
        // chooser exists but is not yet visible, the action queues itself again; if none is
        // loaded, it is dropped.
        QTimer::singleShot(0, [action] {
            FrmSymbolSelection* chooser = LoadedSymbolSelection();
            if (chooser != nullptr && !chooser->isVisible()) {
                WhenShown(action);
            } else if (chooser != nullptr) {
                action(*chooser);
            }
        });
    }
    FakeHost host;
};

TEST_F(SymbolSelection, ListsTheSetsSymbolsInOrderAndReturnsTheDoubleClickedOne) {
    FrmSymbolSelection& chooser = TheSymbolSelection(host);
    WhenShown([](FrmSymbolSelection& shown) {
        EXPECT_TRUE(shown.isVisible());
        ListControl& list = shown.lvwIcons();
        ASSERT_EQ(list.topLevelItemCount(), 28);
        EXPECT_EQ(list.topLevelItem(0)->text(0), "Marker");
        EXPECT_EQ(list.topLevelItem(27)->text(0), "Flag");
        EXPECT_EQ(list.topLevelItem(0)->text(1), "0001");
        EXPECT_EQ(list.topLevelItem(27)->text(1), "0028");
        EXPECT_EQ(ListControl::KeyOf(list.SelectedItem()), "Icn 5");
        // Symbol 5's row starts out selected, so it is cleared to leave row 9 as the sole choice.
        list.clearSelection();
        list.topLevelItem(9)->setSelected(true);
        shown.SelectedSymbol();
    });
    // With all 28 symbols listed, row index and symbol number agree, so row 9 returns 9.
    EXPECT_EQ(chooser.GetNewSymbol(5), 9);
    EXPECT_FALSE(chooser.isVisible());
    // Shown again: the same list, not rebuilt, on the symbol it is given.
    WhenShown([](FrmSymbolSelection& shown) {
        EXPECT_EQ(ListControl::KeyOf(shown.lvwIcons().SelectedItem()), "Icn 3");
        shown.lvwIcons().clearSelection();
        shown.SelectedSymbol();  // no row: stays open
        EXPECT_TRUE(shown.isVisible());
        shown.close();
    });
    // Closing without a choice hands back the symbol passed in, here 3.
    EXPECT_EQ(chooser.GetNewSymbol(3), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(LoadedSymbolSelection(), nullptr);
}

TEST_F(SymbolSelection, OnlyTheSymbolsTheUnitAcceptsAreListed) {
    std::vector<bool> valid(28, false);
    valid[2] = valid[7] = valid[20] = true;
    host.document.SetValidSymbols(valid);
    WhenShown([](FrmSymbolSelection& shown) {
        EXPECT_EQ(Column(shown.lvwIcons(), 0), (std::vector<std::string>{"Medical", "Phone", "Danger"}));
        // Symbol 4 is not among the accepted 2, 7 and 20, so no row starts selected.
        EXPECT_EQ(shown.lvwIcons().SelectedItem(), nullptr);
        shown.lvwIcons().topLevelItem(1)->setSelected(true);
        shown.SelectedSymbol();
    });
    // Row 1 is the second accepted symbol, so the result is 7, the symbol's number and not its
    // row.
    EXPECT_EQ(TheSymbolSelection(host).GetNewSymbol(4), 7);
}

TEST_F(SymbolSelection, ACountOfNoSetListsTheFirstSymbolsOfTheLargeSet) {
    host.document.SetMaxNumGPSIconSymbols(20);
    host.symbols.UseSetForCount(20);
    WhenShown([](FrmSymbolSelection& shown) {
        ASSERT_EQ(shown.lvwIcons().topLevelItemCount(), 20);
        EXPECT_EQ(shown.lvwIcons().topLevelItem(2)->text(0), "Symbol3");
        EXPECT_EQ(shown.lvwIcons().topLevelItem(19)->text(0), "Man");
        // The screenshot is written only when the environment variable names a folder.
        if (const char* folder = std::getenv("QP_PNG_DIR")) {
            EXPECT_TRUE(shown.grab().save(QString(folder) + "/symbol_selection.png"));
        }
        shown.close();
    });
    EXPECT_EQ(TheSymbolSelection(host).GetNewSymbol(0), 0);
}

}  // namespace
}  // namespace ktv
