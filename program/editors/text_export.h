// Export of user-data positions as a plain text file: one line per waypoint
// with latitude and longitude in decimal degrees and, optionally, its name.
// The core writes the file from a list of chosen items; the dialog around it
// only chooses them.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "program/data/gps_data.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace ktv {

// The folder of a path: everything up to and including its last separator;
// empty when the path holds none.
[[nodiscard]] std::string FolderOfPath(const std::string& path);

// A coordinate with eight decimals, at least one digit before the point,
// always "." as separator; a value that rounds to zero carries no minus sign.
[[nodiscard]] std::string ExportNumber(double degrees);

// One exported line, CR LF included: "52.37125000, -1.08334000, HOME". The
// name is written unchanged, commas included.
[[nodiscard]] std::string ExportLine(double latitude, double longitude, const std::string& name,
                                     bool include_names);

// The whole file's text for the chosen items (0-based numbers) of waypoints or
// of routes (every route point in order, repeats included). Items or route
// points whose waypoint has gone are skipped.
[[nodiscard]] std::string ExportText(const GPSData& data, bool routes, const std::vector<int16_t>& items,
                                     bool include_names);

// Writes `text` to `path`, creating or emptying the file. False, with the
// reason in `error`, when the file cannot be written completely.
[[nodiscard]] bool WriteExportFile(const std::string& path, const std::string& text, std::string& error);

// The item lists of the export and print dialogs: every entry selected, every
// entry's selection inverted (the list redrawn once), and the item numbers of
// the selected entries in list order.
void SelectEveryEntry(QListWidget& list);
void InvertEntries(QListWidget& list);
[[nodiscard]] std::vector<int16_t> SelectedItemNumbers(const QListWidget& list);

// The modal dialog "Export GPS Data As Text File".
class FrmExportFile : public QDialog {
public:
    explicit FrmExportFile(GPSData& data, QWidget* parent = nullptr);

    // Lists the waypoints (false) or the routes that have points (true), every
    // entry selected.
    void ListItems(bool routes);
    void SelectAll();
    void InvertSelection();
    // The save dialog; a cancel leaves the file name as it was.
    void Browse();
    // Writes the file and closes the dialog; when writing fails the reason is
    // shown and the dialog stays open with the user's choices.
    bool Export();

    [[nodiscard]] QLineEdit& txtFileName() const { return *txtFileName_; }
    [[nodiscard]] QListWidget& lstExportItems() const { return *lstExportItems_; }
    [[nodiscard]] QRadioButton& optWaypoints() const { return *optWaypoints_; }
    [[nodiscard]] QRadioButton& optRoutes() const { return *optRoutes_; }
    [[nodiscard]] QCheckBox& chkIncudeNames() const { return *chkIncudeNames_; }

private:
    GPSData& data_;
    QLineEdit* txtFileName_;
    QListWidget* lstExportItems_;
    QRadioButton* optWaypoints_;
    QRadioButton* optRoutes_;
    QCheckBox* chkIncudeNames_;
    std::string list_title_;
};

}  // namespace ktv
