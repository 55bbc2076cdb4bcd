/*
 * Lists waypoints or routes in a dialog and writes the positions of the selected ones to a text
 * file. Each list entry carries its 0-based item number as hidden data, and that number alone
 * leads back to the record in GPSData; the visible text is never parsed. On export the selected
 * numbers go through ExportText, which builds the whole text in memory, and WriteExportFile then
 * saves it in one call. The list must therefore always hold the kind of item that the radio
 * buttons show, which ListItems ensures by setting both together.
 */
#include "program/editors/text_export.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/forms/common_dialog.h"
#include "platform/forms/dialogs.h"
#include "program/data/file_access.h"

namespace ktv {

// The separator stays on the result so that a file name can be appended directly: "/maps/trip.usr"
// gives "/maps/", while "trip.usr" gives an empty string and the appended name stays relative.
// Both kinds of slash count, whichever comes last.
std::string FolderOfPath(const std::string& path) {
    const auto at = path.find_last_of("/\\");
    if (at == std::string::npos) {
        return {};
    }
    return path.substr(0, at + 1);
}

// Far below one map unit: a value this close to zero is zero.
constexpr double kHairDegrees = 1e-7;

std::string ExportNumber(double degrees) {
    // Positions are whole map units, some 0.00001 degree apart; the
    // conversion from them leaves the equator a hair south of zero.
    if (!std::isfinite(degrees) || std::fabs(degrees) < kHairDegrees) {
        // NaN and infinity also become zero; NaN needs the isfinite test because it compares false
        // with everything. For example -0.00000004 is set to zero here, while -0.0000002 is kept
        // and prints as "-0.00000020".
        degrees = 0.0;
    }
    // A degree value needs at most 13 characters, as in "-179.12345678"; snprintf would cut a
    // longer number instead of writing past the end.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.8f", degrees);
    std::string text = buffer;
    // "-0.00000000" says nothing the plain zero does not.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

// The name comes last, so a comma inside it cannot shift the two numbers. Without names the line
// ends straight after the longitude: 52.5 and -1.25 give "52.50000000, -1.25000000" and the line
// end.
std::string ExportLine(double latitude, double longitude, const std::string& name, bool include_names) {
    std::string line = ExportNumber(latitude) + ", " + ExportNumber(longitude);
    if (include_names) {
        line += ", " + name;
    }
    return line + "\r\n";
}

// The numbers in `items` mean waypoints or routes according to `routes`, so both must come from
// the same state of the dialog. Routes follow each other without a heading or blank line: one of
// three points and one of two give five lines. No items give an empty text.
std::string ExportText(const GPSData& data, bool routes, const std::vector<int16_t>& items, bool include_names) {
    std::string text;
    // The null test sits here once for both uses: a chosen waypoint and a route point can each
    // name a number that has no record.
    const auto add = [&](const WaypointObject* waypoint) {
        if (waypoint != nullptr) {
            text += ExportLine(waypoint->Latitude(), waypoint->Longitude(), waypoint->WptName(), include_names);
        }
    };
    for (const int16_t item : items) {
        if (!routes) {
            add(data.Waypoint(item));
            continue;
        }
        const RouteObject* route = data.Route(item);
        if (route == nullptr) {
            continue;
        }
        // A route holds waypoint numbers, not positions, so each point is looked up in the data
        // again. A round trip 4, 7, 4 writes waypoint 4 twice.
        for (const int16_t number : route->Waypoints()) {
            add(data.Waypoint(number));
        }
    }
    return text;
}

// `error` is set only when the result is false; on success it keeps what the caller had in it.
bool WriteExportFile(const std::string& path, const std::string& text, std::string& error) {
    if (path.empty()) {
        error = "No file name was given.";
        return false;
    }
    // Through the links the name is reached by, and never into a pipe or a
    // device, which would wait for a reader or act on what it is sent.
    const FileWrite write = WriteFileThrough(path, text);
    if (!write.Ok()) {
        error = "The file " + path + " could not be saved: " + FileWriteCause(write);
        return false;
    }
    return true;
}

// Needs a list that allows several selected entries; with single selection each step would undo
// the one before. Updates are off during the loop so that a long list is not repainted for every
// row.
void SelectEveryEntry(QListWidget& list) {
    list.setUpdatesEnabled(false);
    for (int i = 0; i < list.count(); ++i) {
        list.item(i)->setSelected(true);
    }
    list.setUpdatesEnabled(true);
}

// Each entry's state is read and written once, and in a multiple selection changing one entry
// leaves the others alone, so the order of the loop does not matter.
void InvertEntries(QListWidget& list) {
    list.setUpdatesEnabled(false);
    for (int i = 0; i < list.count(); ++i) {
        QListWidgetItem* entry = list.item(i);
        entry->setSelected(!entry->isSelected());
    }
    list.setUpdatesEnabled(true);
}

// Walks the rows rather than asking Qt for the selected items, whose order is not promised to be
// that of the list; the order here becomes the order of the lines in the file. An entry without a
// stored number would count as item 0.
std::vector<int16_t> SelectedItemNumbers(const QListWidget& list) {
    std::vector<int16_t> items;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* entry = list.item(i);
        if (entry->isSelected()) {
            items.push_back(static_cast<int16_t>(entry->data(Qt::UserRole).toInt()));
        }
    }
    return items;
}

// Builds the widgets, connects them, and only then fills in the first state. The widgets belong to
// the dialog through their Qt parents; `data_` is only referred to and must outlive the dialog.
FrmExportFile::FrmExportFile(GPSData& data, QWidget* parent) : QDialog(parent), data_(data) {
    setObjectName("frmExportFile");
    setWindowTitle("Export GPS Data As Text File");
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* file_row = new QHBoxLayout;
    auto* label1 = new QLabel("Save As:", this);
    txtFileName_ = new QLineEdit(this);
    txtFileName_->setObjectName("txtFileName");
    auto* cmdBrowse = new QPushButton("Browse...", this);
    cmdBrowse->setObjectName("cmdBrowse");
    // Push buttons in a QDialog take the Enter key when focused unless this is off. With it off on
    // the other buttons, Enter goes to the default button, Export.
    cmdBrowse->setAutoDefault(false);
    file_row->addWidget(label1);
    file_row->addWidget(txtFileName_, 1);
    file_row->addWidget(cmdBrowse);
    layout->addLayout(file_row);

    auto* export_frame = new QGroupBox("Export", this);
    auto* export_layout = new QVBoxLayout(export_frame);
    // The two radio buttons share one parent, which makes them exclusive: checking one clears the
    // other, so Export needs to ask only one of them.
    optWaypoints_ = new QRadioButton("Waypoints", export_frame);
    optWaypoints_->setObjectName("optWaypoints");
    optRoutes_ = new QRadioButton("Routes", export_frame);
    optRoutes_->setObjectName("optRoutes");
    chkIncudeNames_ = new QCheckBox("Include Wpt. Names", export_frame);
    chkIncudeNames_->setObjectName("chkIncudeNames");
    chkIncudeNames_->setChecked(true);
    export_layout->addWidget(optWaypoints_);
    export_layout->addWidget(optRoutes_);
    export_layout->addWidget(chkIncudeNames_);

    auto* items_frame = new QGroupBox("Export Items", this);
    auto* items_layout = new QGridLayout(items_frame);
    lstExportItems_ = new QListWidget(items_frame);
    lstExportItems_->setObjectName("lstExportItems");
    lstExportItems_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* btnSelectAll = new QPushButton("Select All", items_frame);
    btnSelectAll->setObjectName("btnSelectAll");
    btnSelectAll->setAutoDefault(false);
    auto* btnInvert = new QPushButton("Invert Selection", items_frame);
    btnInvert->setObjectName("btnInvert");
    btnInvert->setAutoDefault(false);
    items_layout->addWidget(lstExportItems_, 0, 0, 1, 2);
    items_layout->addWidget(btnSelectAll, 1, 0);
    items_layout->addWidget(btnInvert, 1, 1);

    auto* frames = new QHBoxLayout;
    frames->addWidget(export_frame);
    frames->addWidget(items_frame, 1);
    layout->addLayout(frames);

    auto* buttons = new QHBoxLayout;
    auto* cmdSave = new QPushButton("Export", this);
    cmdSave->setObjectName("cmdSave");
    cmdSave->setDefault(true);
    auto* cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);

    connect(cmdBrowse, &QPushButton::clicked, this, [this] { Browse(); });
    // `clicked` comes only from the user, not from setChecked. ListItems checks the button itself,
    // and so does not call itself again through this connection.
    connect(optWaypoints_, &QRadioButton::clicked, this, [this] { ListItems(false); });
    connect(optRoutes_, &QRadioButton::clicked, this, [this] { ListItems(true); });
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { SelectAll(); });
    connect(btnInvert, &QPushButton::clicked, this, [this] { InvertSelection(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { (void)Export(); });
    // Escape also ends the dialog through reject().
    connect(cmdCancel, &QPushButton::clicked, this, [this] { reject(); });

    // Proposes a file beside the current data file. When that name has no folder, the proposal is
    // plain "Output.TXT".
    txtFileName_->setText(QString::fromStdString(FolderOfPath(data_.FileName()) + "Output.TXT"));
    optWaypoints_->setChecked(true);
    // Checking the button in code emits no `clicked`, so the list has to be filled by an explicit
    // call.
    ListItems(false);
}

// Rebuilds the list from the data. clear() deletes the old entries and their selection with them,
// so switching between the kinds, even back again, starts with everything selected.
void FrmExportFile::ListItems(bool routes) {
    // Kept for Browse, which puts it in the title of the save dialog.
    list_title_ = routes ? "Route" : "Waypoint List";
    (routes ? optRoutes_ : optWaypoints_)->setChecked(true);
    lstExportItems_->setUpdatesEnabled(false);
    lstExportItems_->clear();
    const auto add = [this](int16_t number, const std::string& name) {
        // The number shown is one higher than the number stored: item 0 appears as "1 Harbour" but
        // keeps 0 for the lookup.
        auto* entry = new QListWidgetItem(QString::number(number + 1) + " " + QString::fromStdString(name));
        entry->setData(Qt::UserRole, static_cast<int>(number));
        lstExportItems_->addItem(entry);
    };
    if (routes) {
        for (const auto& entry : data_.Routes().Entries()) {
            const auto& route = entry.second;
            // A route without points would add no line to the file, so it is not offered.
            if (route->NumWaypoints() > 0) {
                add(route->RteIndex(), route->RteName());
            }
        }
    } else {
        for (const auto& entry : data_.Waypoints().Entries()) {
            const auto& waypoint = entry.second;
            add(waypoint->WptIndex(), waypoint->WptName());
        }
    }
    lstExportItems_->setUpdatesEnabled(true);
    SelectAll();
}

void FrmExportFile::SelectAll() {
    SelectEveryEntry(*lstExportItems_);
}

void FrmExportFile::InvertSelection() {
    InvertEntries(*lstExportItems_);
}

void FrmExportFile::Browse() {
    platform::CommonDialog dialog(this, "cmdDialog");
    // Starts in the folder of the name now in the text box, which the user may have edited.
    dialog.InitDir = FolderOfPath(txtFileName_->text().toStdString());
    dialog.DialogTitle = "Export " + list_title_;
    dialog.Flags = platform::cdlOFNOverwritePrompt | platform::cdlOFNHideReadOnly;
    dialog.Filter = "All Files (*.*)|*.*|Text Files (*.TXT)|*.TXT";
    // The filters count from 1, so 2 preselects the text files.
    dialog.FilterIndex = 2;
    // Only the name is taken over here; nothing is written until Export runs.
    if (dialog.ShowSave() && !dialog.FileName.empty()) {
        txtFileName_->setText(QString::fromStdString(dialog.FileName));
    }
}

// Selection, kind and names option are read at this moment. With nothing selected the text is
// empty and the file is still written.
bool FrmExportFile::Export() {
    const std::vector<int16_t> items = SelectedItemNumbers(*lstExportItems_);
    const std::string text = ExportText(data_, optRoutes_->isChecked(), items, chkIncudeNames_->isChecked());
    std::string error;
    if (!WriteExportFile(txtFileName_->text().toStdString(), text, error)) {
        // The user keeps the choices and can pick another file.
        platform::MsgBox(error, platform::vbExclamation);
        return false;
    }
    // The window goes away only after the file was written, since a failure above must leave it
    // open.
    hide();
    QCoreApplication::processEvents();
    // Sets the result that exec() hands to its caller; the return value tells the same to code
    // that calls Export directly.
    accept();
    return true;
}

}  // namespace ktv
