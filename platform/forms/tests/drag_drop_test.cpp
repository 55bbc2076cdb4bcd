/*
 * Drives AcceptFileDrops and AcceptDataDrops with hand-made Qt drag events, so no mouse or desktop
 * takes part. DropOn sends enter, move and drop in that order and reports just the last result;
 * the refusal test sends the three itself, because it checks the acceptance of each. The handlers
 * run inside sendEvent, so their effects can be checked as soon as it returns.
 */
#include "platform/forms/drag_drop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "platform/forms/clipboard.h"

namespace platform {
namespace {

// Sends the enter, move and drop events the desktop sends for a drop at (x, y)
// and returns whether the drop was taken.
bool DropOn(QWidget& target, QMimeData& data, QPoint at, Qt::DropActions actions = Qt::CopyAction) {
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    // A target that refuses the enter gets neither move nor drop, so its handlers must not be
    // expected to run.
    if (!enter.isAccepted()) {
        return false;
    }
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &move);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

TEST(FileDrops, AFileListReachesTheFormsHandler) {
    QWidget form;
    form.setObjectName("frmMain");
    std::vector<std::vector<std::string>> drops;
    AcceptFileDrops(form, [&](const std::vector<std::string>& files) { drops.push_back(files); });
    // Qt gives drag events only to widgets that accept drops; AcceptFileDrops must have switched
    // this on.
    EXPECT_TRUE(form.acceptDrops());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/data/trip one.usr"), QUrl("https://example.org/x.qmp"),
                   QUrl::fromLocalFile("/data/borders.qmp")});
    // One local file is enough for the list to be taken; the web address between the two is left
    // out of what the handler gets.
    EXPECT_TRUE(DropOn(form, files, {10, 10}));
    ASSERT_EQ(drops.size(), 1u);
    // Only local files, in the order given.
    EXPECT_EQ(drops[0], (std::vector<std::string>{"/data/trip one.usr", "/data/borders.qmp"}));

    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/x.qmp")});
    EXPECT_FALSE(DropOn(form, remote, {10, 10}));
    QMimeData text;
    text.setText("/data/trip.usr");
    // Text that looks like a path is not a file list, so it is refused and the count below stays
    // at 1.
    EXPECT_FALSE(DropOn(form, text, {10, 10}));
    EXPECT_EQ(drops.size(), 1u);
}

TEST(DataDrops, TheSourceMakesItsDataWhenTheTargetAsks) {
    QWidget list;
    list.resize(100, 100);
    int made = 0;
    std::vector<std::string> dropped;
    std::vector<int32_t> states;
    // The first handler hears the enter and the move, told apart by `state`; the second hears the
    // drop. Each sets `effect` to say whether it would take the data.
    AcceptDataDrops(list, {[&](const DropData&, int32_t& effect, int32_t, int32_t, int32_t state) {
                               states.push_back(state);
                               effect = vbDropEffectCopy;
                           },
                           [&](const DropData& data, int32_t& effect, int32_t x, int32_t y) {
                               effect = vbDropEffectCopy;
                               EXPECT_EQ(x, 30);
                               EXPECT_EQ(y, 40);
                               if (data.GetFormat(1002)) {
                                   const std::vector<uint8_t> bytes = data.GetData(1002);
                                   dropped.emplace_back(bytes.begin(), bytes.end());
                               }
                           }});
    DataObject data;
    // Promises the format without any bytes yet; OLESetData below supplies them. The system's text
    // number is refused here as it is in Clipboard::SetData.
    EXPECT_TRUE(data.SetFormat(1002));
    EXPECT_FALSE(data.SetFormat(vbCFText));
    data.OLESetData = [&](DataObject& d, int32_t format) {
        ++made;
        if (format == 1002) {
            // The two blanks at the end must survive, as the bytes are compared whole after the
            // drop.
            const std::string text = "Wpt\t1\tCAMP  ";
            d.SetData(1002, std::vector<uint8_t>(text.begin(), text.end()));
        }
    };
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(DropOn(list, data, {30, 40}, Qt::CopyAction | Qt::MoveAction));
    // The enter, the move and the GetFormat question did not make the data; the one GetData call
    // did.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(dropped, (std::vector<std::string>{"Wpt\t1\tCAMP  "}));
    EXPECT_EQ(states, (std::vector<int32_t>{vbEnter, vbOver}));

    // Data of another window's format is seen but not taken.
    DataObject icons;
    ASSERT_TRUE(icons.SetData(1008, {'I', 'c', 'n'}));
    // DropOn gives true because the handler sets vbDropEffectCopy whatever the format is. The list
    // stays at one entry because GetFormat(1002) is false for this data.
    EXPECT_TRUE(DropOn(list, icons, {30, 40}));
    EXPECT_EQ(dropped.size(), 1u);
}

TEST(DataDrops, ATargetMayRefuseADrop) {
    QWidget list;
    list.resize(100, 100);
    bool dropped = false;
    AcceptDataDrops(list, {[](const DropData&, int32_t& effect, int32_t, int32_t, int32_t) {
                               effect = vbDropEffectNone;
                           },
                           [&](const DropData&, int32_t& effect, int32_t, int32_t) {
                               dropped = true;
                               effect = vbDropEffectNone;
                           }});
    DataObject data;
    ASSERT_TRUE(data.SetData(1006, {'T', 'r', 'l'}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &enter);
    EXPECT_TRUE(enter.isAccepted());  // the target goes on hearing the drag
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &move);
    // Here the handler's vbDropEffectNone does count: the move is refused although the enter was
    // accepted.
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&list, &drop);
    // The drop handler ran, and its own vbDropEffectNone is what leaves the event unaccepted.
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(drop.isAccepted());
}

}  // namespace
}  // namespace platform
