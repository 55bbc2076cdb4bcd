/*
 * A form edits one waypoint or icon, and free functions turn its position into the text of masked
 * boxes and check what was typed there. The form shares ownership of the record and subscribes to
 * both the record and the document, so outside changes refill or close it. FillFields copies the
 * record into the boxes and remembers the texts shown; OK validates, pushes an undo step, writes
 * back the position fields that differ and closes. A new symbol does not wait for OK but goes into
 * the record at once.
 */
#include "program/editors/point_editors.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "platform/conversions/numbers.h"
#include "platform/forms/bitmap_image.h"
#include "platform/forms/clipboard.h"
#include "platform/forms/dialogs.h"
#include "program/data/mercator.h"
#include "program/data/position_text.h"
#include "program/editors/editor_openers.h"
#include "program/editors/record_text.h"
#include "program/editors/symbol_selection.h"
#include "program/shell/general.h"

namespace ktv {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The number at the start of a text: digits with at most one decimal point.
double LeadingNumber(const QString& text) {
    // Reading stops at the first character that does not fit, so "45°30" gives 45 and "1_0" gives
    // 1. An empty text or a lone point gives 0.
    QString number;
    bool point = false;
    for (const QChar c : text) {
        // isDigit is also true for digits of other scripts, so the second test limits the number
        // to the ASCII ones.
        if (c.isDigit() && c.unicode() < 128) {
            number += c;
        } else if (c == '.' && !point) {
            // Only the first point is taken; a second one ends the number, so "1.2.3" reads as
            // 1.2.
            point = true;
            number += c;
        } else {
            break;
        }
    }
    return number.isEmpty() || number == "." ? 0.0 : number.toDouble();
}

// t[p, n]: n characters from the 1-based place p.
QString Mid(const QString& text, int p, int n) {
    // Qt counts from 0, hence the p - 1: Mid("45°30.500", 4, 6) is "30.500". A text that ends
    // early gives a shorter result, or an empty one.
    return text.mid(p - 1, n);
}

// A label that answers a click (the symbol picture).
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    // May be left empty; a click then does nothing.
    std::function<void()> clicked;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && clicked) {
            clicked();
        }
    }
};

}  // namespace

// The template tables begin at format 2, so format 3 reads index 1. Formats outside the range give
// an empty mask, and the test also keeps the index inside the table.
std::string PositionMask(int32_t format, bool latitude) {
    if (format < kFormatDecimalDegrees || format > kFormatMercator) {
        return {};
    }
    const ProgramGlobals& globals = Globals();
    return (latitude ? globals.LatitudeTemplates : globals.LongitudeTemplates)[static_cast<size_t>(format - 2)];
}

// Gives the digits without a sign, because the hemisphere is shown on the button beside the box
// and FillFields sets it from the sign of the record.
std::string ShowPositionText(int32_t format, bool latitude, int32_t value) {
    // The lowest 32-bit value has no positive counterpart and negating it would overflow, so it is
    // shown as the largest one.
    const int32_t magnitude = value == INT32_MIN ? INT32_MAX : (value < 0 ? -value : value);
    QString text = Q(latitude ? FormatLatitude(magnitude, format) : FormatLongitude(magnitude, format));
    // Everything up to the first blank of the formatted text is dropped, and a text without a
    // blank gives an empty value.
    const int blank = text.indexOf(' ');
    text = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
    if (text.startsWith('+')) {
        text.remove(0, 1);
    }
    const int length = Q(PositionMask(format, latitude)).size();
    if (text.size() < length) {
        // The box has fixed places, so a shorter number must be filled up in front for its digits
        // to fall under the right ones: a text of 8 characters under a mask of 10 gets two zeros.
        text.prepend(QString(length - text.size(), '0'));
    }
    return text.toStdString();
}

namespace {

// The first field of a typed position box that cannot be read as the box
// shows it, as "<axis> <field> have a digit missing.". A box reads from the
// left, and blank places read as zeros only where no digit follows them: a
// whole field left blank after the last one typed ("45" for 45°00'00.0") or
// the end of a decimal fraction ("12.5__"). A field of whole units partly
// typed ("6_") or a blank before a digit ("__.5") would be read as another
// value than the one typed. A box of one field (Mercator units) is a number
// typed from its left.
std::optional<std::string> MissingDigit(int32_t format, bool latitude, const QString& text) {
    const QString mask = Q(PositionMask(format, latitude));
    // Fields are found by their place in the mask, so a text of another length cannot be judged
    // here and goes on to the range checks.
    if (text.size() != mask.size()) {
        return std::nullopt;
    }
    // The unit of each field of whole units in order; a decimal fraction
    // belongs to the field before its point.
    static const std::vector<std::vector<const char*>> kUnits = {
        {"degrees"}, {"degrees", "minutes"}, {"degrees", "minutes", "seconds"}, {"value"}};
    // The index is not tested here; PositionError calls this function only for formats inside the
    // range.
    const std::vector<const char*>& units = kUnits[static_cast<size_t>(format - kFormatDecimalDegrees)];
    struct Field {
        int first;
        int end;
        size_t unit;
        bool fraction;
    };
    std::vector<Field> fields;
    size_t unit = 0;
    // Splits the mask into runs of '#'. A mask "##°##.###" gives degrees at 0 to 2, minutes at 3
    // to 5 and the fraction of the minutes at 6 to 9, with the ends not included.
    for (int i = 0; i < mask.size(); ++i) {
        if (mask[i] != '#') {
            continue;
        }
        const bool fraction = i > 0 && mask[i - 1] == '.';
        // A separator other than a point starts the next unit. The first run has no field before
        // it and keeps unit 0.
        if (i > 0 && mask[i - 1] != '#' && !fraction && !fields.empty()) {
            ++unit;
        }
        // The limit keeps the index inside the unit list if a mask has more runs than units.
        fields.push_back({i, i, std::min(unit, units.size() - 1), fraction});
        while (i < mask.size() && mask[i] == '#') {
            ++i;
        }
        fields.back().end = i;
    }
    const auto missing = [&](const Field& field) {
        const std::string what = units[field.unit];
        return std::string(latitude ? "Latitude " : "Longitude ") + what +
               (what == "value" ? " has" : " have") + " a digit missing.";
    };
    const auto digits = [&](int first, int end) {
        int count = 0;
        for (int i = first; i < end; ++i) {
            count += text[i].isDigit() ? 1 : 0;
        }
        return count;
    };
    for (const Field& field : fields) {
        const int blank = static_cast<int>(text.indexOf('_', field.first));
        // The search runs to the end of the text, so a blank found beyond this field means that
        // the field itself is complete.
        if (blank < 0 || blank >= field.end) {
            continue;
        }
        const bool partly_typed = digits(field.first, field.end) > 0;
        // The first field with a blank decides. "4_°30.000" is refused because the degrees are
        // half typed, and "__°30.000" because digits follow the blank, while "45°__.___" passes
        // with the minutes left out.
        if ((partly_typed && !field.fraction && fields.size() > 1) || digits(blank, text.size()) > 0) {
            return missing(field);
        }
        // No digit follows this blank, so the later fields are empty as well and need no look.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Returns the first error as the text to show, or nothing when the position can be taken. Gaps are
// looked for before ranges, because LeadingNumber stops at a blank place and would compare a
// shorter number than the one typed.
std::optional<std::string> PositionError(int32_t format, const std::string& latitude, const std::string& longitude) {
    const QString Lat = Q(latitude);
    const QString Lon = Q(longitude);
    if (format >= kFormatDecimalDegrees && format <= kFormatMercator) {
        for (const bool is_latitude : {true, false}) {
            if (std::optional<std::string> error = MissingDigit(format, is_latitude, is_latitude ? Lat : Lon)) {
                return error;
            }
        }
    }
    const auto v = [](const QString& t) { return LeadingNumber(t); };
    switch (format) {
    case kFormatDecimalDegrees:
        if (v(Lon) > 180) {
            return "Longitude value must be <= 180 degrees.";
        }
        if (v(Lat) > 89.99999999) {
            return "Latitude value must be < 90 degrees.";
        }
        break;
    case kFormatDegreesMinutes:
        // The number ends at the degree sign, so this compares whole degrees only and 90 is
        // refused even with zero minutes.
        if (v(Lat) > 89) {
            return "Latitude value must be < 90 degrees.";
        }
        // Latitude has two digits of degrees and a sign, so its minutes start at place 4;
        // longitude has three digits, and its minutes start at 5.
        if (v(Mid(Lat, 4, 6)) > 59.999) {
            return "Latitude minutes must be < 60 degrees.";
        }
        // Exactly 180 degrees is allowed, but only with nothing after it: 180°00.000 passes and
        // 180°00.001 does not.
        if (v(Lon) == 180 && Mid(Lon, 5, 6) != "00.000") {
            return "Longitude value must be <= 180 degrees.";
        }
        if (v(Lon) > 180) {
            return "Longitude angle must be <= 180 degrees.";
        }
        if (v(Mid(Lon, 5, 6)) > 59.999) {
            return "Longitude minutes must be < 60 minutes.";
        }
        break;
    case kFormatDegreesMinutesSeconds:
        if (v(Lat) > 89) {
            return "Latitude value must be < 90 degrees.";
        }
        if (v(Mid(Lat, 4, 2)) > 59) {
            return "Latitude minutes must be < 60 minutes.";
        }
        // The seconds follow two digits of minutes and their sign, at place 7 for latitude and
        // place 8 for longitude.
        if (v(Mid(Lat, 7, 4)) > 59.9) {
            return "Latitude seconds must be < 60 seconds.";
        }
        if (v(Lon) == 180 && Mid(Lon, 5, 7) != "00'00.0") {
            return "Longitude value must be <= 180 degrees.";
        }
        if (v(Lon) > 180) {
            return "Longitude value must be <= 180 degrees.";
        }
        if (v(Mid(Lon, 5, 2)) > 59) {
            return "Longitude minutes must be < 60 minutes.";
        }
        if (v(Mid(Lon, 8, 4)) > 59.9) {
            return "Longitude seconds must be < 60 seconds.";
        }
        break;
    case kFormatMercator:
        // Units beyond what a record holds would be kept, and exported as a
        // line that the import refuses.
        for (const bool is_latitude : {false, true}) {
            const int32_t largest = LargestRecordUnits(is_latitude);
            // The comparison is made in floating point, so a long row of digits cannot overflow
            // before it is refused.
            if (v(is_latitude ? Lat : Lon) > largest) {
                return std::string(is_latitude ? "Latitude" : "Longitude") + " value must be <= " +
                       std::to_string(largest) + (is_latitude ? " (89.99999999 degrees)." : " (180 degrees).");
            }
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

// ---- The masked edit box.

MaskedEdit::MaskedEdit(QWidget* parent, const QString& name) : QLineEdit(parent) {
    setObjectName(name);
}

// Translates the program's mask into Qt's, where '9' stands for a digit: "##.#" becomes "99\.9;_".
// Fixed characters are escaped because several letters have a meaning of their own in a Qt mask.
void MaskedEdit::SetMask(const std::string& mask) {
    QString qt_mask;
    for (const QChar c : Q(mask)) {
        if (c == '#') {
            qt_mask += '9';
        } else {
            // Every fixed character is a literal of the box.
            qt_mask += '\\';
            qt_mask += c;
        }
    }
    // The part after the semicolon sets the character shown in blank places, and MissingDigit
    // looks for this same underscore.
    setInputMask(qt_mask + ";_");
}

std::string MaskedEdit::Text() const {
    // For a masked box text() leaves out the blank places, which would shift the characters behind
    // them. The checks work by position and need the full width that displayText() gives.
    return displayText().toStdString();
}

void MaskedEdit::SetText(const std::string& text) {
    setText(Q(text));
}

// ---- The editors.

FrmEditPoint::FrmEditPoint(EditorHost& host, bool icon)
    : host_(host), document_(host.Document()), icon_(icon) {
    setObjectName(icon ? "frmEditIcon" : "frmEditWaypoint");
    setWindowTitle(icon ? "Insert/Edit Icon" : "Insert/Edit Waypoint");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    // The name box and, further down, the date label are made for waypoints only, so code that
    // touches them has to rule out the icon form first.
    if (!icon) {
        auto* row = new QHBoxLayout;
        auto* lblName = new QLabel("Name:", this);
        lblName->setObjectName("lblName");
        txtName_ = new QLineEdit(this);
        txtName_->setObjectName("txtName");
        row->addWidget(lblName);
        row->addWidget(txtName_);
        layout->addLayout(row);
    }
    auto* fraPosition = new QGroupBox("Position", this);
    fraPosition->setObjectName("fraPosition");
    auto* grid = new QGridLayout(fraPosition);
    mskLatitude_ = new MaskedEdit(fraPosition, "mskLatitude");
    mskLongitude_ = new MaskedEdit(fraPosition, "mskLongitude");
    btnNorthSouth_ = new QPushButton("N", fraPosition);
    btnNorthSouth_->setObjectName("btnNorthSouth");
    btnEastWest_ = new QPushButton("E", fraPosition);
    btnEastWest_->setObjectName("btnEastWest");
    for (QPushButton* button : {btnNorthSouth_, btnEastWest_}) {
        button->setAutoDefault(false);
        button->setFixedWidth(28);
    }
    grid->addWidget(btnNorthSouth_, 0, 0);
    grid->addWidget(mskLatitude_, 0, 1);
    grid->addWidget(btnEastWest_, 1, 0);
    grid->addWidget(mskLongitude_, 1, 1);
    layout->addWidget(fraPosition);
    auto* Label2 = new QLabel("Click on the buttons above to toggle between North/South and East/West.", this);
    Label2->setObjectName("Label2");
    Label2->setWordWrap(true);
    layout->addWidget(Label2);

    auto* symbolRow = new QHBoxLayout;
    auto* picture = new ClickLabel(this);
    // A click on the picture does the same as the Change Symbol button.
    picture->clicked = [this] { cmdChangeIcon_Click(); };
    imgIcon_ = picture;
    imgIcon_->setObjectName("imgIcon");
    imgIcon_->setFixedSize(27, 27);
    imgIcon_->setToolTip(icon ? "Click to change the icon's symbol." : "Click to change the waypont's symbol.");
    auto* cmdChangeIcon = new QPushButton("Change Symbol", this);
    cmdChangeIcon->setObjectName("cmdChangeIcon");
    cmdChangeIcon->setAutoDefault(false);
    symbolRow->addWidget(imgIcon_);
    symbolRow->addWidget(cmdChangeIcon);
    layout->addLayout(symbolRow);
    if (!icon) {
        auto* fraCreated = new QGroupBox("Waypoint Created On:", this);
        fraCreated->setObjectName("fraCreated");
        auto* created = new QVBoxLayout(fraCreated);
        lblDate_ = new QLabel(fraCreated);
        lblDate_->setObjectName("lblDate");
        created->addWidget(lblDate_);
        layout->addWidget(fraCreated);
    }
    auto* buttons = new QHBoxLayout;
    auto* btnShow = new QPushButton(icon ? "Center Icon" : "Center Waypoint", this);
    btnShow->setObjectName("btnShow");
    btnShow->setAutoDefault(false);
    if (icon) {
        btnShow->setToolTip("Center map around icon.");
    }
    auto* btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    auto* cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setAutoDefault(false);
    cmdCancel->setShortcut(Qt::Key_Escape);
    buttons->addWidget(btnShow);
    buttons->addWidget(btnOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);

    QObject::connect(btnNorthSouth_, &QPushButton::clicked, this, [this] { btnNorthSouth_Click(); });
    QObject::connect(btnEastWest_, &QPushButton::clicked, this, [this] { btnEastWest_Click(); });
    QObject::connect(cmdChangeIcon, &QPushButton::clicked, this, [this] { cmdChangeIcon_Click(); });
    QObject::connect(btnShow, &QPushButton::clicked, this, [this] { btnShow_Click(); });
    QObject::connect(btnOK, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    QObject::connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    // The symbol chooser is held as a function, and cmdChangeIcon_Click copes with an empty one.
    // It captures the host by reference, so the host must outlive the form.
    get_new_symbol_ = [&host](int32_t symbol) { return TheSymbolSelection(host).GetNewSymbol(symbol); };
    // Form_Load.
    document_.Subscribe(this);
    // Unload takes back this registration and the document subscription.
    host_.AddChildWindow(*this);
}

FrmEditPoint::~FrmEditPoint() {
    Unload();
}

// Leaves the old record before taking the new one, so the form hears from one record at a time.
// The shared pointer keeps the record alive even after the document drops it. An unused number
// leaves the pointer empty, which FillFields reports as false.
void FrmEditPoint::SetRecord(int16_t number) {
    if (waypoint_) {
        waypoint_->Unsubscribe(this);
    }
    if (icon_record_) {
        icon_record_->Unsubscribe(this);
    }
    waypoint_.reset();
    icon_record_.reset();
    if (icon_) {
        icon_record_ = document_.Icons().Shared(number);
        if (icon_record_) {
            icon_record_->Subscribe(this);
        }
    } else {
        waypoint_ = document_.Waypoints().Shared(number);
        if (waypoint_) {
            waypoint_->Subscribe(this);
        }
    }
}

bool FrmEditPoint::Edit(int16_t number) {
    // Must be cleared before the fill, since FillFields returns without touching the boxes while
    // it is set.
    writing_back_ = false;
    number_ = number;
    SetRecord(number);
    // Without a record the window has not been shown, so it is unloaded and deleted here instead
    // of being closed. The deletion is put off because this method is still running on the object.
    if (!FillFields()) {
        Unload();
        deleteLater();
        return false;
    }
    show();
    // The first field takes the keys, as it does on a form that opens.
    (txtName_ != nullptr ? static_cast<QWidget*>(txtName_) : mskLatitude_)->setFocus();
    return true;
}

// Reached from closeEvent, from the destructor and from a failed Edit; the flag lets only the
// first call act.
void FrmEditPoint::Unload() {
    if (unloaded_) {
        return;
    }
    unloaded_ = true;
    // Turns Select All on again even if the window goes away while it is the active one.
    Form_Deactivate();
    if (waypoint_) {
        waypoint_->Unsubscribe(this);
    }
    if (icon_record_) {
        icon_record_->Unsubscribe(this);
    }
    document_.Unsubscribe(this);
    host_.RemoveChildWindow(*this);
}

void FrmEditPoint::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

bool FrmEditPoint::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        Form_Activate();
    } else if (event->type() == QEvent::WindowDeactivate) {
        Form_Deactivate();
    }
    return QWidget::event(event);
}

// Select All is off while this window is active; deactivating or unloading the window switches it
// back on.
void FrmEditPoint::Form_Activate() {
    host_.SetMenuEnabled("mnuEditSelectAll", false);
}

void FrmEditPoint::Form_Deactivate() {
    host_.SetMenuEnabled("mnuEditSelectAll", true);
}

// This and the two methods below use the record without a test, so callers must make sure it
// exists.
int32_t FrmEditPoint::Symbol() const {
    return icon_ ? icon_record_->IcnSymbol() : waypoint_->WptSymbol();
}
int32_t FrmEditPoint::RecordX() const {
    return icon_ ? icon_record_->X() : waypoint_->X();
}
int32_t FrmEditPoint::RecordY() const {
    return icon_ ? icon_record_->Y() : waypoint_->Y();
}

bool FrmEditPoint::FillFields() {
    // While OK writes the fields, a change event from the first setter would otherwise refill the
    // boxes and overwrite typed values not yet read.
    if (writing_back_) {
        return true;
    }
    if (icon_ ? !icon_record_ : !waypoint_) {
        return false;
    }
    int32_t symbol = Symbol();
    const SymbolObject picture = host_.Symbols().GetWaypointPicture(symbol);
    imgIcon_->setPixmap(picture.Picture ? QPixmap::fromImage(platform::ToQImage(*picture.Picture)) : QPixmap());
    if (!icon_) {
        // After a symbol change made from this form only the picture is renewed, so a name or
        // position typed but not yet confirmed stays in the boxes.
        if (changing_symbol_) {
            return true;
        }
        txtName_->setText(Q(waypoint_->WptName()));
        lblDate_->setText(Q(ShortDateTime(waypoint_->DateModified())));
    }
    // Position format 1 is edited as degrees, minutes and seconds; the other formats are edited as
    // they are.
    format_ = document_.PositionFormat() == 1 ? kFormatDegreesMinutesSeconds : document_.PositionFormat();
    ShowPosition(RecordX(), RecordY());
    btnNorthSouth_->setText(RecordY() < 0 ? "S" : "N");
    btnEastWest_->setText(RecordX() < 0 ? "W" : "E");
    // Read back from the boxes and not from the formatted text, because the mask may lay the text
    // out differently. btnOK_Click compares against these values to see what the user changed.
    shown_latitude_ = mskLatitude_->Text();
    shown_longitude_ = mskLongitude_->Text();
    shown_north_south_ = btnNorthSouth_->text();
    shown_east_west_ = btnEastWest_->text();
    return true;
}

// The masks go first because they decide how the texts set after them are laid into the boxes. X
// is the longitude and Y the latitude.
void FrmEditPoint::ShowPosition(int32_t X, int32_t Y) {
    if (format_ >= kFormatDecimalDegrees && format_ <= kFormatMercator) {
        mskLatitude_->SetMask(PositionMask(format_, true));
        mskLongitude_->SetMask(PositionMask(format_, false));
    }
    mskLatitude_->SetText(ShowPositionText(format_, true, Y));
    mskLongitude_->SetText(ShowPositionText(format_, false, X));
}

// A record that is gone closes the window instead of leaving old values on show.
void FrmEditPoint::Refill() {
    if (unloaded_) {
        return;
    }
    if (!FillFields()) {
        close();
    }
}

void FrmEditPoint::WaypointListModified() {
    if (!icon_ && !unloaded_) {
        // A change of the whole list may have replaced the record object, so it is looked up again
        // under the same number before the boxes are filled.
        SetRecord(number_);
        Refill();
    }
}

void FrmEditPoint::IconListModified() {
    if (icon_ && !unloaded_) {
        SetRecord(number_);
        Refill();
    }
}

void FrmEditPoint::RecordRemoved() {
    if (!unloaded_) {
        close();
    }
}

void FrmEditPoint::btnNorthSouth_Click() {
    // The button's caption is the only store of the hemisphere; btnOK_Click reads it to choose the
    // sign.
    btnNorthSouth_->setText(btnNorthSouth_->text() == "N" ? "S" : "N");
}

void FrmEditPoint::btnEastWest_Click() {
    btnEastWest_->setText(btnEastWest_->text() == "E" ? "W" : "E");
}

// Shows the error and returns false; the window stays open so that the entry can be corrected.
bool FrmEditPoint::ValidatePosition() {
    const std::optional<std::string> error = PositionError(format_, mskLatitude_->Text(), mskLongitude_->Text());
    if (error) {
        platform::MsgBox(*error, platform::vbOKOnly);
        return false;
    }
    return true;
}

void FrmEditPoint::keyPressEvent(QKeyEvent* event) {
    // Both Enter keys act as OK wherever the key event reaches the form, and the event is not
    // passed on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnOK_Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FrmEditPoint::btnOK_Click() {
    if (icon_ ? !icon_record_ : !waypoint_) {
        close();
        return;
    }
    // Checked before the undo step is pushed, so a refused entry leaves no trace in the undo list.
    if (!ValidatePosition()) {
        return;
    }
    // Stays set through the close, so that no event refills the boxes in the meantime.
    writing_back_ = true;
    host_.PushUndoOperation(kUserDataOperation, icon_ ? "Edit Icon" : "Edit Waypoint");
    // A typed value beyond what a record can hold leaves that field as it was.
    try {
        // An untouched field is not written. The box may show fewer digits than the record holds,
        // and reading the shown text back could move the point slightly.
        if (mskLatitude_->Text() != shown_latitude_ || btnNorthSouth_->text() != shown_north_south_) {
            const double latitude = ParseLatitude(mskLatitude_->Text(), btnNorthSouth_->text() != "N", format_);
            icon_ ? icon_record_->SetLatitude(latitude) : waypoint_->SetLatitude(latitude);
        }
    } catch (const platform::OverflowError&) {
    }
    // Has its own try block, so a latitude that overflows does not keep the longitude from being
    // written.
    try {
        if (mskLongitude_->Text() != shown_longitude_ || btnEastWest_->text() != shown_east_west_) {
            const double longitude = ParseLongitude(mskLongitude_->Text(), btnEastWest_->text() != "E", format_);
            icon_ ? icon_record_->SetLongitude(longitude) : waypoint_->SetLongitude(longitude);
        }
    } catch (const platform::OverflowError&) {
    }
    if (!icon_) {
        waypoint_->SetWptName(txtName_->text().toStdString());
    }
    close();
}

// Drops what was typed in the boxes, but a symbol changed in the meantime stays, because it is
// already in the record.
void FrmEditPoint::cmdCancel_Click() {
    close();
}

void FrmEditPoint::cmdChangeIcon_Click() {
    if (icon_ ? !icon_record_ : !waypoint_) {
        return;
    }
    // Pushed before the chooser runs, so the step is there even if the same symbol comes back.
    host_.PushUndoOperation(kUserDataOperation, icon_ ? "Change Icon Symbol" : "Change Waypoint Symbol");
    const int32_t symbol = get_new_symbol_ ? get_new_symbol_(Symbol()) : Symbol();
    if (icon_) {
        // Tested again because a document event during the choice can empty the pointer through
        // SetRecord.
        if (icon_record_) {
            icon_record_->SetIcnSymbol(symbol);
        }
        return;
    }
    if (waypoint_) {
        // The flag is up only around the setter, so the change event it causes renews the picture
        // alone.
        changing_symbol_ = true;
        waypoint_->SetWptSymbol(symbol);
        changing_symbol_ = false;
    }
}

void FrmEditPoint::btnShow_Click() {
    if (icon_ ? !icon_record_ : !waypoint_) {
        return;
    }
    // Uses the position stored in the record, so values typed but not confirmed do not move the
    // map.
    host_.Map().Center(RecordX(), RecordY());
    host_.Map().Redraw(1);
}

// Copies the record as it stands in the document, without the edits still in the boxes.
void FrmEditPoint::Copy() {
    platform::Clipboard::Clear();
    if (icon_record_) {
        platform::Clipboard::SetText(icon_record_->MakeString());
    } else if (waypoint_) {
        platform::Clipboard::SetText(waypoint_->MakeString());
    }
}

void FrmEditPoint::Paste() {
    // The record is read from a detached copy and keeps its own number: a
    // pasted number would move the record to another slot of the document.
    std::string text = platform::Clipboard::GetText();
    if (icon_record_) {
        IconObject parsed(nullptr);
        // Text that does not parse leaves the record unchanged, since the setters run only after a
        // successful read.
        if (parsed.ParseString(text)) {
            icon_record_->SetIcnSymbol(parsed.IcnSymbol());
            icon_record_->SetX(parsed.X());
            icon_record_->SetY(parsed.Y());
        }
    } else if (waypoint_) {
        WaypointObject parsed(nullptr);
        if (parsed.ParseString(text)) {
            waypoint_->SetWptName(parsed.WptName());
            waypoint_->SetX(parsed.X());
            waypoint_->SetY(parsed.Y());
            waypoint_->SetWptSymbol(parsed.WptSymbol());
            waypoint_->SetDateModified(parsed.DateModified());
            waypoint_->SetWaypointType(parsed.WaypointType());
            waypoint_->Comment = parsed.Comment;
        }
    }
}

// The number is asked from the record itself, not taken from the one the window was opened with.
void FrmEditPoint::Delete() {
    if (icon_record_) {
        document_.DeleteIcon(icon_record_->IcnIndex());
    } else if (waypoint_) {
        document_.DeleteWaypoint(waypoint_->WptIndex());
    }
}

// Returns null when the number has no waypoint; the window has then already arranged its own
// deletion. Otherwise it deletes itself on closing, so the caller must not delete it.
FrmEditWaypoint* EditWaypoint(EditorHost& host, int16_t number) {
    auto* window = new FrmEditWaypoint(host);
    return window->EditWaypoint(number) ? window : nullptr;
}

FrmEditIcon* EditIcon(EditorHost& host, int16_t number) {
    auto* window = new FrmEditIcon(host);
    return window->EditIcon(number) ? window : nullptr;
}

}  // namespace ktv
