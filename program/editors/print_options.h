// The print dialog of the user data's lists: the kind, the items, a page
// range and a print quality; Print runs the job inside the small progress
// window, whose Cancel stops it after the current item.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "program/editors/print_lists.h"
#include "program/editors/symbol_sets.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPrinter;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace ktv {

class FrmPrintOptions : public QDialog {
public:
    // The caption names the user-data file whose data it prints.
    FrmPrintOptions(const GPSData& data, const SymbolSetInForce& symbols, QPrinter& printer,
                    QWidget* parent = nullptr);

    bool Quit = false;
    int16_t Page = 0;
    int16_t FirstPage = 1;
    int16_t LastPage = 1;
    int16_t TotalPages = 0;

    // False when loading found no printer: the message has been shown and the
    // dialog closes itself 100 ms later.
    [[nodiscard]] bool Loaded() const { return loaded_; }

    void FillList(PrintKind kind);
    void SelectAll();
    void InvertSelection();
    void CountPages();
    void ResetRange();
    void SelectedRange();
    // Runs the job in the progress window and tells the user which PDF file
    // the pages went to, or that the printer failed; the dialog closes unless
    // the job was cancelled or failed.
    void Print();
    void Setup();
    // The printer's name as shown; a PDF file when the printer writes one.
    [[nodiscard]] std::string PrinterName() const;

    [[nodiscard]] QListWidget& lstPrintItems() const { return *lstPrintItems_; }
    [[nodiscard]] QScrollBar& hscFrom() const { return *hscFrom_; }
    [[nodiscard]] QScrollBar& hscTo() const { return *hscTo_; }
    [[nodiscard]] QLabel& lblFrom() const { return *lblFrom_; }
    [[nodiscard]] QLabel& lblTo() const { return *lblTo_; }
    [[nodiscard]] QComboBox& cboPrintQuality() const { return *cboPrintQuality_; }
    // The status texts the progress window showed during the last Print.
    std::vector<std::string> status_texts;

private:
    [[nodiscard]] std::vector<int16_t> SelectedItems() const;
    void ApplyQuality();
    void hscFrom_Change();
    void hscTo_Change();

    const GPSData& data_;
    const SymbolSetInForce& symbols_;
    QPrinter& printer_;
    PrintKind kind_ = PrintKind::Waypoints;
    bool loaded_ = false;
    QRadioButton* optWaypoints_;
    QRadioButton* optRoutes_;
    QRadioButton* optIcons_;
    QListWidget* lstPrintItems_;
    QRadioButton* optAll_;
    QRadioButton* btnSelected_;
    QScrollBar* hscFrom_;
    QScrollBar* hscTo_;
    QLabel* lblFromText_;
    QLabel* lblToText_;
    QLabel* lblFrom_;
    QLabel* lblTo_;
    QLabel* lblPrinterName_;
    QComboBox* cboPrintQuality_;
};

}  // namespace ktv
