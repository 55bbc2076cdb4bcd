// The editors of one waypoint and of one icon: the position in fixed masks of
// the document's position format with hemisphere buttons, the name and date of
// a waypoint, the symbol chosen in the symbol chooser and written at once, and
// OK writing the typed fields back as one undo step.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "program/data/gps_data.h"
#include "program/editors/editor_host.h"

class QLabel;
class QPushButton;

namespace ktv {

// The masks of the position boxes by format (2 to 5); empty for another
// format. '#' is a digit place, the other characters are fixed.
[[nodiscard]] std::string PositionMask(int32_t format, bool latitude);

// The text put into a position box for a record's Y (latitude) or X, in the
// format in use: the formatted absolute value without its hemisphere letter or
// "Y:"/"X:" and without a "+", padded with leading zeros to the mask's length.
[[nodiscard]] std::string ShowPositionText(int32_t format, bool latitude, int32_t value);

// The first failed check of a typed position (texts as the boxes show them,
// mask characters included), or none when it may be written.
[[nodiscard]] std::optional<std::string> PositionError(int32_t format, const std::string& Lat,
                                                       const std::string& Lon);

// A masked edit box: a text of the mask's length whose digit places hold a
// digit or "_".
class MaskedEdit : public QLineEdit {
public:
    MaskedEdit(QWidget* parent, const QString& name);
    void SetMask(const std::string& mask);
    // The text as shown, unfilled places as "_".
    [[nodiscard]] std::string Text() const;
    void SetText(const std::string& text);
};

// The family: the waypoint editor and the icon editor differ in the record,
// the texts and the name and date fields.
class FrmEditPoint : public QWidget, public EditCommands, protected GPSDataObserver, protected RecordObserver {
public:
    ~FrmEditPoint() override;

    // Opens the editor on the record's number: true when it is shown, false
    // when there is no such record (the window is then unloaded unshown).
    bool Edit(int16_t number);

    [[nodiscard]] bool FillFields();
    void btnOK_Click();
    void cmdCancel_Click();
    void cmdChangeIcon_Click();
    void btnShow_Click();
    void btnNorthSouth_Click();
    void btnEastWest_Click();
    void Copy() override;
    void Delete() override;
    void Paste() override;
    [[nodiscard]] bool HasSelectAll() const override { return false; }
    // Activation and deactivation in the main window.
    void Form_Activate();
    void Form_Deactivate();

    [[nodiscard]] MaskedEdit& mskLatitude() const { return *mskLatitude_; }
    [[nodiscard]] MaskedEdit& mskLongitude() const { return *mskLongitude_; }
    [[nodiscard]] QPushButton& btnNorthSouth() const { return *btnNorthSouth_; }
    [[nodiscard]] QPushButton& btnEastWest() const { return *btnEastWest_; }
    [[nodiscard]] QLabel& imgIcon() const { return *imgIcon_; }
    // The waypoint editor's name box and date; none in the icon editor.
    [[nodiscard]] QLineEdit* txtName() const { return txtName_; }
    [[nodiscard]] QLabel* lblDate() const { return lblDate_; }

protected:
    FrmEditPoint(EditorHost& host, bool icon);
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // OK is the default button: Enter that no field takes presses it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend struct EditorProbe;

    // The symbol chooser: the program's own, which a test may replace.
    std::function<int32_t(int32_t)> get_new_symbol_;

    // GPSDataObserver.
    void PositionFormatChanged() override { Refill(); }
    void WaypointListModified() override;
    void IconListModified() override;
    // RecordObserver.
    void RecordChanged() override { Refill(); }
    void RecordRemoved() override;

    void Refill();
    void SetRecord(int16_t number);
    void ShowPosition(int32_t X, int32_t Y);
    [[nodiscard]] bool ValidatePosition();
    [[nodiscard]] int32_t Symbol() const;
    [[nodiscard]] int32_t RecordX() const;
    [[nodiscard]] int32_t RecordY() const;
    void Unload();

    EditorHost& host_;
    GPSData& document_;
    bool icon_;
    std::shared_ptr<WaypointObject> waypoint_;
    std::shared_ptr<IconObject> icon_record_;
    int16_t number_ = 0;
    int32_t format_ = 4;
    // The position as the last fill showed it: a text of the format holds less
    // than the stored position, so only a text changed since is written back.
    std::string shown_latitude_;
    std::string shown_longitude_;
    QString shown_north_south_;
    QString shown_east_west_;
    bool writing_back_ = false;
    bool changing_symbol_ = false;
    bool unloaded_ = false;

    QLineEdit* txtName_ = nullptr;
    QLabel* lblDate_ = nullptr;
    MaskedEdit* mskLatitude_;
    MaskedEdit* mskLongitude_;
    QPushButton* btnNorthSouth_;
    QPushButton* btnEastWest_;
    QLabel* imgIcon_;
};

class FrmEditWaypoint : public FrmEditPoint {
public:
    explicit FrmEditWaypoint(EditorHost& host) : FrmEditPoint(host, false) {}
    bool EditWaypoint(int16_t number) { return Edit(number); }
};

class FrmEditIcon : public FrmEditPoint {
public:
    explicit FrmEditIcon(EditorHost& host) : FrmEditPoint(host, true) {}
    bool EditIcon(int16_t number) { return Edit(number); }
};

}  // namespace ktv
