/*
 * Checks the replaceable dialog service behind MsgBox. A ScriptedDialogs object installs itself
 * when made, answers from its queue while recording what was asked, and puts the Qt service back
 * when it is destroyed.
 */
#include "platform/forms/dialogs.h"
#include "testsupport/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ScriptedDialogs, AnswersInOrderAndKeepsWhatWasAsked) {
    SetApplicationTitle("KTV 6");
    testsupport::ScriptedDialogs dialogs;
    dialogs.Answer(vbNo);
    EXPECT_EQ(&Dialogs(), &dialogs);
    EXPECT_EQ(MsgBox("Save?", vbYesNoCancel, "Save File"), vbNo);
    // Without a scripted answer, the first button's.
    const struct {
        int32_t style;
        int32_t answer;
    } defaults[] = {{vbOKOnly | vbCritical, vbOK}, {vbOKCancel, vbOK},
                    {vbAbortRetryIgnore, vbAbort}, {vbYesNoCancel, vbYes},
                    {vbYesNo | vbQuestion, vbYes}, {vbRetryCancel, vbRetry}};
    for (const auto& d : defaults) {
        EXPECT_EQ(MsgBox("x", d.style), d.answer) << d.style;
    }
    // One scripted question and six from the table, all recorded in order.
    ASSERT_EQ(dialogs.asked.size(), 7u);
    EXPECT_EQ(dialogs.asked[0].text, "Save?");
    EXPECT_EQ(dialogs.asked[0].title, "Save File");
    // The table's calls give no title, so the application's title stands in.
    EXPECT_EQ(dialogs.asked[1].title, "KTV 6");
    EXPECT_EQ(dialogs.asked[1].style, vbOKOnly | vbCritical);
}

TEST(ScriptedDialogs, PutsTheQtServiceBackWhenGone) {
    DialogService* scripted = nullptr;
    {
        testsupport::ScriptedDialogs dialogs;
        scripted = &Dialogs();
    }
    // The scripted object is gone by now, so its address is compared but not followed.
    EXPECT_NE(&Dialogs(), scripted);
    EXPECT_NE(dynamic_cast<QtDialogService*>(&Dialogs()), nullptr);
}

}  // namespace
}  // namespace platform
