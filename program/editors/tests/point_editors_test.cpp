// The waypoint and icon editors: position texts and masks, the validation
// table with its exact messages, OK as one undo step, the symbol change, the
// record's events, and the Edit menu's operations.
#include "program/editors/point_editors.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/forms/clipboard.h"
#include "platform/forms/dialogs.h"
#include "program/data/mercator.h"
#include "program/editors/editor_openers.h"
#include "program/editors/tests/editor_probe.h"
#include "program/editors/tests/fake_host.h"
#include "testsupport/scripted_dialogs.h"

namespace ktv {
namespace {

using testing::FakeHost;
using testing::FixedFormat;

// The degree sign as its two UTF-8 bytes. As a constant of its own it can stand before digits,
// which a hex escape inside a literal would swallow.
const std::string kDeg = "\xC2\xB0";

TEST(PositionTexts, MasksAndShownTextsByFormat) {
    struct Case {
        int32_t format;
        bool latitude;
        double degrees;
        const char* mask;
        std::string shown;
    };
    // The texts carry no sign: -7.5 is shown as 007 degrees 30 minutes, and the side is left to
    // the buttons of the editor. Latitudes have two places for degrees and longitudes three. In
    // format 4, 100.25 gives 15 minutes, as 0.25 times 60 is 15.
    const Case cases[] = {
        {3, true, -(5 + 7.25 / 60), "##\xC2\xB0##.###'", "05" + kDeg + "07.250'"},
        {3, false, 123.5, "###\xC2\xB0##.###'", "123" + kDeg + "30.000'"},
        {3, false, -7.5, "###\xC2\xB0##.###'", "007" + kDeg + "30.000'"},
        {2, true, 45.25, "##.########\xC2\xB0", "45.25000000" + kDeg},
        {2, false, -3.5, "###.########\xC2\xB0", "003.50000000" + kDeg},
        {4, true, 5.5, "##\xC2\xB0##'##.#\"", "05" + kDeg + "30'00.0\""},
        {4, false, -100.25, "###\xC2\xB0##'##.#\"", "100" + kDeg + "15'00.0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(PositionMask(c.format, c.latitude), c.mask);
        // The degrees go through whole Mercator units first, as a stored position does, so the
        // text is that of the rounded position.
        const int32_t units = c.latitude ? LatitudeToMercatorY(c.degrees) : LongitudeToMercatorX(c.degrees);
        const std::string shown = ShowPositionText(c.format, c.latitude, units);
        if (c.format == 2) {
            // Whole Mercator units leave digits at the far end of the decimals.
            EXPECT_EQ(shown.size(), c.shown.size());
            EXPECT_EQ(shown.substr(0, 7), c.shown.substr(0, 7));
        } else {
            EXPECT_EQ(shown, c.shown);
        }
    }
    // Format 5 shows the units themselves, in eight places for both directions.
    EXPECT_EQ(PositionMask(5, true), "########");
    EXPECT_EQ(ShowPositionText(5, true, 1234567), "01234567");
    // The seven digits are filled up to eight with a zero, and the minus sign is dropped as in the
    // other formats.
    EXPECT_EQ(ShowPositionText(5, false, -1234567), "01234567");
    // A format the editors have no mask for gives an empty one.
    EXPECT_EQ(PositionMask(7, true), "");
}

TEST(PositionTexts, ValidationTableWithItsMessages) {
    struct Case {
        int32_t format;
        std::string lat;
        std::string lon;
        const char* message;  // empty: accepted
    };
    // The limits differ: a latitude must stay below 90, while a longitude may be exactly 180. The
    // rows stand just inside and just outside each limit. Where both values are wrong, the message
    // shows which is checked first. In format 5 only the longitude is checked, and unfilled places
    // pass as zero. The wording changes from format to format, so whole messages are compared.
    const Case cases[] = {
        {2, "89.99999999" + kDeg, "000.00000000" + kDeg, ""},
        {2, "90.00000000" + kDeg, "000.00000000" + kDeg, "Latitude value must be < 90 degrees."},
        {2, "00.00000000" + kDeg, "180.00000000" + kDeg, ""},
        {2, "00.00000000" + kDeg, "180.00000001" + kDeg, "Longitude value must be <= 180 degrees."},
        // Format 2 checks the longitude first.
        {2, "95.00000000" + kDeg, "190.00000000" + kDeg, "Longitude value must be <= 180 degrees."},
        {3, "89" + kDeg + "59.999'", "000" + kDeg + "00.000'", ""},
        {3, "90" + kDeg + "00.000'", "000" + kDeg + "00.000'", "Latitude value must be < 90 degrees."},
        {3, "10" + kDeg + "60.000'", "000" + kDeg + "00.000'", "Latitude minutes must be < 60 degrees."},
        {3, "10" + kDeg + "00.000'", "180" + kDeg + "00.001'", "Longitude value must be <= 180 degrees."},
        {3, "10" + kDeg + "00.000'", "180" + kDeg + "00.000'", ""},
        {3, "10" + kDeg + "00.000'", "181" + kDeg + "00.000'", "Longitude angle must be <= 180 degrees."},
        {3, "10" + kDeg + "00.000'", "010" + kDeg + "60.000'", "Longitude minutes must be < 60 minutes."},
        // Format 3 checks the latitude first.
        {3, "95" + kDeg + "00.000'", "190" + kDeg + "00.000'", "Latitude value must be < 90 degrees."},
        {4, "10" + kDeg + "10'59.9\"", "000" + kDeg + "00'00.0\"", ""},
        {4, "10" + kDeg + "10'60.0\"", "000" + kDeg + "00'00.0\"", "Latitude seconds must be < 60 seconds."},
        {4, "10" + kDeg + "60'00.0\"", "000" + kDeg + "00'00.0\"", "Latitude minutes must be < 60 minutes."},
        {4, "90" + kDeg + "00'00.0\"", "000" + kDeg + "00'00.0\"", "Latitude value must be < 90 degrees."},
        {4, "10" + kDeg + "00'00.0\"", "180" + kDeg + "00'00.1\"", "Longitude value must be <= 180 degrees."},
        {4, "10" + kDeg + "00'00.0\"", "180" + kDeg + "00'00.0\"", ""},
        {4, "10" + kDeg + "00'00.0\"", "181" + kDeg + "00'00.0\"", "Longitude value must be <= 180 degrees."},
        {4, "10" + kDeg + "00'00.0\"", "010" + kDeg + "60'00.0\"", "Longitude minutes must be < 60 minutes."},
        {4, "10" + kDeg + "00'00.0\"", "010" + kDeg + "00'60.0\"", "Longitude seconds must be < 60 seconds."},
        // Unfilled places end a number.
        {4, "__" + kDeg + "__'__._\"", "___" + kDeg + "__'__._\"", ""},
        // Mercator units: as far as 180 degrees east or west.
        {5, "99999999", "19970325", ""},
        {5, "99999999", "99999999", "Longitude value must be <= 19970325 (180 degrees)."},
        {5, "00000000", "19970326", "Longitude value must be <= 19970325 (180 degrees)."},
        {7, "anything", "anything", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lat + " " + c.lon);
        // An accepted position gives no error, which value_or turns into the empty message of the
        // table.
        const std::optional<std::string> error = PositionError(c.format, c.lat, c.lon);
        EXPECT_EQ(error.value_or(""), c.message);
    }
}

class PointEditors : public ::testing::Test {
protected:
    // Sets the document to the same format as format_, so that the boxes' masks and the texts made
    // elsewhere agree.
    PointEditors() : format_(kFormatDegreesMinutes) { host.document.SetPositionFormat(kFormatDegreesMinutes); }
    // A closed editor is deleted by a posted event. It is handled here, while host still exists,
    // because the editors were opened on it.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    WaypointObject* AddWaypoint(int16_t n, const std::string& name, double lat, double lon) {
        return host.document.AddWaypoint(n, LongitudeToMercatorX(lon), LatitudeToMercatorY(lat), 0, name, 1,
                                         platform::DateFromParts({2024, 3, 5, 7, 9, 0}), 0);
    }

    FixedFormat format_;
    FakeHost host;
    // Takes the message boxes the editors ask for and keeps them in asked, so that no test waits
    // for a user.
    testsupport::ScriptedDialogs dialogs;
};

TEST_F(PointEditors, AnEditorForAMissingRecordIsNeverShown) {
    // The opener gives null for a number without a record, and no window is left registered.
    EXPECT_EQ(EditWaypoint(host, 4), nullptr);
    EXPECT_EQ(EditIcon(host, 4), nullptr);
    EXPECT_TRUE(host.registered.empty());
}

TEST_F(PointEditors, FillsTheFieldsFromTheRecord) {
    // The latitude is south, 5 degrees and 7.25 minutes, and the longitude is exactly 0, the case
    // in which the side is a matter of choice.
    AddWaypoint(2, "Harbour", -(5 + 7.25 / 60), 0);
    FrmEditWaypoint* editor = EditWaypoint(host, 2);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Insert/Edit Waypoint");
    EXPECT_EQ(editor->txtName()->text(), "Harbour");
    // The minus sign of the latitude shows only on the button, not in the box.
    EXPECT_EQ(editor->mskLatitude().Text(), "05" + kDeg + "07.250'");
    EXPECT_EQ(editor->mskLongitude().Text(), "000" + kDeg + "00.000'");
    EXPECT_EQ(editor->btnNorthSouth().text(), "S");
    // A longitude of 0 reads "E", as the lists write it.
    EXPECT_EQ(editor->btnEastWest().text(), "E");
    // One unit west of 0 is enough to turn the button. The open editor follows the change without
    // being filled by hand.
    host.document.Waypoint(2)->SetX(-1);
    EXPECT_EQ(editor->btnEastWest().text(), "W");
    EXPECT_FALSE(editor->imgIcon().pixmap().isNull());
    // A latitude of 0 reads "N", matching "E" for a longitude of 0.
    host.document.Waypoint(2)->SetY(0);
    EXPECT_EQ(editor->btnNorthSouth().text(), "N");
    // Format 1 is shown as format 4, in format 4's boxes.
    host.document.SetPositionFormat(1);
    EXPECT_EQ(editor->mskLatitude().Text(), ShowPositionText(4, true, 0));
    EXPECT_EQ(editor->mskLongitude().Text(), ShowPositionText(4, false, -1));
    // The text of an emptied box is its mask with an underscore in place of each digit. Making it
    // from format 4's mask proves that the box really has that mask and not only a text that looks
    // like it.
    std::string unfilled = PositionMask(4, true);
    std::replace(unfilled.begin(), unfilled.end(), '#', '_');
    editor->mskLatitude().clear();
    EXPECT_EQ(editor->mskLatitude().Text(), unfilled);
    editor->close();
}

TEST_F(PointEditors, TheMaskedBoxShowsUnfilledPlacesAsUnderscores) {
    MaskedEdit box(nullptr, "mskLatitude");
    box.SetMask(PositionMask(3, true));
    EXPECT_EQ(box.Text(), "__" + kDeg + "__.___'");
    // A text shorter than the mask fills the places from the left. The two digits it lacks stay as
    // underscores, and the closing minute sign comes from the mask.
    box.SetText("12" + kDeg + "34.5");
    EXPECT_EQ(box.Text(), "12" + kDeg + "34.5__'");
}

TEST_F(PointEditors, OkWritesTheFieldsBackAsOneUndoStep) {
    AddWaypoint(0, "Harbour", 10, 20);
    FrmEditWaypoint* editor = EditWaypoint(host, 0);
    // A second editor on the same record, which nobody types in: what it shows later can only have
    // come from the record's events.
    FrmEditWaypoint* other = EditWaypoint(host, 0);
    ASSERT_NE(editor, nullptr);
    editor->txtName()->setText("New Name");
    editor->mskLatitude().SetText("12" + kDeg + "30.000'");
    editor->mskLongitude().SetText("045" + kDeg + "15.000'");
    // The record is north and east, so the two clicks make it south and west. The boxes hold no
    // sign, and OK has to join them with the buttons: 12 degrees 30 minutes S is -12.5 and 45
    // degrees 15 minutes W is -45.25.
    editor->btnNorthSouth_Click();
    editor->btnEastWest_Click();
    editor->btnOK_Click();
    // Name, latitude and longitude all changed, and still there is one step to undo.
    EXPECT_EQ(host.undo, (std::vector<std::string>{"0 Edit Waypoint"}));
    const WaypointObject* w = host.document.Waypoint(0);
    EXPECT_EQ(w->WptName(), "New Name");
    // Positions are stored in whole units of about 0.000009 degrees, so the result is near the
    // typed value and seldom equal to it.
    EXPECT_NEAR(w->Latitude(), -12.5, 1e-5);
    EXPECT_NEAR(w->Longitude(), -45.25, 1e-5);
    EXPECT_TRUE(EditorProbe::Unloaded(*editor));
    // The other editor of the record follows its change events.
    EXPECT_EQ(other->txtName()->text(), "New Name");
    EXPECT_EQ(other->mskLatitude().Text(), "12" + kDeg + "30.000'");
    EXPECT_EQ(other->btnNorthSouth().text(), "S");
    other->close();
}

// The editor opens with the keys in its name; OK is its default button:
// Enter typed in the name writes it.
TEST_F(PointEditors, TheNameTakesTheKeysAndEnterIsOk) {
    AddWaypoint(0, "Harbour", 10, 20);
    FrmEditWaypoint* editor = EditWaypoint(host, 0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->focusWidget(), editor->txtName());
    // Selects the old name so that the typed keys replace it instead of being added to it.
    editor->txtName()->selectAll();
    QTest::keyClicks(editor->txtName(), "CAMP");
    QTest::keyClick(editor->txtName(), Qt::Key_Return);
    EXPECT_EQ(host.document.Waypoint(0)->WptName(), "CAMP");
    EXPECT_EQ(host.undo, (std::vector<std::string>{"0 Edit Waypoint"}));
    EXPECT_TRUE(EditorProbe::Unloaded(*editor));
}

TEST_F(PointEditors, ARejectedPositionStaysTypedAndRecordsNothing) {
    AddWaypoint(0, "Harbour", 10, 20);
    FrmEditWaypoint* editor = EditWaypoint(host, 0);
    // Only the minutes are wrong. 60 is the first value that is refused.
    editor->mskLatitude().SetText("10" + kDeg + "60.000'");
    editor->btnOK_Click();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].text, "Latitude minutes must be < 60 degrees.");
    EXPECT_EQ(dialogs.asked[0].style, platform::vbOKOnly);
    // The check comes before anything is written: no undo step, no change of the record, and the
    // typed text stays so that it can be corrected.
    EXPECT_TRUE(host.undo.empty());
    EXPECT_FALSE(EditorProbe::Unloaded(*editor));
    EXPECT_EQ(editor->mskLatitude().Text(), "10" + kDeg + "60.000'");
    EXPECT_NEAR(host.document.Waypoint(0)->Latitude(), 10, 1e-5);
    editor->cmdCancel_Click();
    EXPECT_TRUE(EditorProbe::Unloaded(*editor));
}

TEST_F(PointEditors, TheSymbolChangeIsWrittenAtOnce) {
    AddWaypoint(0, "Harbour", 10, 20);
    host.document.AddWendleIcon(0, 2, LongitudeToMercatorX(1), LatitudeToMercatorY(1));
    FrmEditWaypoint* waypoint_editor = EditWaypoint(host, 0);
    FrmEditIcon* icon_editor = EditIcon(host, 0);
    ASSERT_NE(icon_editor, nullptr);
    // An icon has no name, so its editor has no name box and gives null for it.
    EXPECT_EQ(icon_editor->txtName(), nullptr);
    // The chooser is replaced by a function that answers at once with a symbol, so no dialog
    // opens.
    EditorProbe::SetSymbolChooser(*waypoint_editor, [](int32_t) { return 7; });
    EditorProbe::SetSymbolChooser(*icon_editor, [](int32_t) { return 9; });
    waypoint_editor->txtName()->setText("Typed");
    waypoint_editor->cmdChangeIcon_Click();
    EXPECT_EQ(host.document.Waypoint(0)->WptSymbol(), 7);
    // A name that was typed but not yet written stays in its box when the symbol changes.
    EXPECT_EQ(waypoint_editor->txtName()->text(), "Typed");
    icon_editor->mskLatitude().SetText("33" + kDeg + "00.000'");
    icon_editor->cmdChangeIcon_Click();
    EXPECT_EQ(host.document.Icon(0)->IcnSymbol(), 9);
    // The icon editor behaves differently: the change of symbol fills its position anew from the
    // record, and the typed 33 degrees give way to the stored 1 degree.
    EXPECT_EQ(icon_editor->mskLatitude().Text(), "01" + kDeg + "00.000'");
    // Each change of symbol is a step of its own, apart from the step that OK would record.
    EXPECT_EQ(host.undo, (std::vector<std::string>{"0 Change Waypoint Symbol", "0 Change Icon Symbol"}));
    // Cancel keeps the symbol.
    waypoint_editor->cmdCancel_Click();
    EXPECT_EQ(host.document.Waypoint(0)->WptSymbol(), 7);
    icon_editor->close();
}

TEST_F(PointEditors, DeleteClosesTheEditorThroughTheRemovedEvent) {
    AddWaypoint(0, "Harbour", 10, 20);
    FrmEditWaypoint* editor = EditWaypoint(host, 0);
    // Delete() takes the record out of the document. The editor closes because the record is gone,
    // and it leaves the list of registered windows as well.
    editor->Delete();
    EXPECT_EQ(host.document.Waypoint(0), nullptr);
    EXPECT_TRUE(EditorProbe::Unloaded(*editor));
    EXPECT_TRUE(host.registered.empty());
    // A replaced list without the number closes the editor too.
    AddWaypoint(1, "Pier", 10, 20);
    FrmEditWaypoint* second = EditWaypoint(host, 1);
    // An empty collection takes the place of the whole list. No single removal names waypoint 1,
    // so the editor has to find out for itself that its number is missing.
    host.document.SetWaypoints(WaypointCollection());
    EXPECT_TRUE(EditorProbe::Unloaded(*second));
}

TEST_F(PointEditors, PasteKeepsTheEditedRecordsNumber) {
    AddWaypoint(0, "Harbour", 10, 20);
    AddWaypoint(5, "Pier", 30, 40);
    FrmEditWaypoint* editor = EditWaypoint(host, 0);
    editor->Copy();
    // Kept before the clipboard is overwritten in the next line.
    const std::string harbour = platform::Clipboard::GetText();
    platform::Clipboard::SetText(host.document.Waypoint(5)->MakeString());
    // The pasted record says number 5, but the editor puts its contents into its own waypoint 0.
    // Following the number in the text would write over Pier instead.
    editor->Paste();
    ASSERT_NE(host.document.Waypoint(0), nullptr);
    ASSERT_NE(host.document.Waypoint(5), nullptr);
    EXPECT_EQ(host.document.Waypoint(0)->WptIndex(), 0);
    EXPECT_EQ(host.document.Waypoint(0)->WptName(), "Pier");
    EXPECT_EQ(host.document.Waypoint(0)->Y(), host.document.Waypoint(5)->Y());
    EXPECT_EQ(host.document.Waypoint(5)->WptName(), "Pier");
    // Copy() writes the type word and the stored number, counted from 0, with tabs between the
    // fields.
    EXPECT_EQ(harbour.substr(0, 6), "Wpt\t0\t");
    editor->close();
}

TEST_F(PointEditors, CenterShowsTheStoredPositionAndSelectAllFollowsActivation) {
    host.document.AddWendleIcon(3, 2, 1000, 2000);
    FrmEditIcon* editor = EditIcon(host, 3);
    // Typed and not written with OK. The map must still go to the stored 1000 and 2000.
    editor->mskLatitude().SetText("33" + kDeg + "00.000'");
    editor->btnShow_Click();
    EXPECT_EQ(host.map.calls, (std::vector<std::string>{"Center 1000 2000", "Redraw 1"}));
    // Emptied after the opening, so that only the activation and the closing below are seen.
    host.menus.clear();
    // While the editor is active, Select All is off. Closing it turns the menu entry on again for
    // the other windows.
    editor->Form_Activate();
    editor->close();
    EXPECT_EQ(host.menus, (std::vector<std::string>{"mnuEditSelectAll off", "mnuEditSelectAll on"}));
}

TEST_F(PointEditors, DrawnOffscreen) {
    AddWaypoint(0, "Harbour", -(5 + 7.25 / 60), 12.5);
    FrmEditWaypoint* editor = EditWaypoint(host, 0);
    // Draws the window into a picture, so the test needs no screen to look at.
    const QPixmap picture = editor->grab();
    EXPECT_FALSE(picture.isNull());
    if (const char* folder = std::getenv("QP_PNG_DIR")) {
        EXPECT_TRUE(picture.save(QString(folder) + "/waypoint_editor.png"));
    }
    editor->close();
}

}  // namespace
}  // namespace ktv
