/*
 * Builds the print dialog and carries its choices into a print job. Choosing a kind refills the
 * item list, and a change of the selection recounts the pages, which sets the limits of the two
 * range bars; the bars hold each other in order and store their values as the first and last page.
 * Print hands the job the selected items and that range, runs it from a timer inside a modal
 * progress window and copies the job's state back. The list's signals are blocked during bulk
 * changes, so those paths must recount the pages themselves.
 */
#include "program/editors/print_options.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/forms/dialogs.h"
#include "program/editors/text_export.h"
#include "program/shell/map_print.h"

namespace ktv {
namespace {

// Print set-up, print to file disabled, copies kept by the printer, page
// numbers allowed.
constexpr int32_t kSetupFlags = 0xC0042;
// Dots per inch of the qualities "High", "Medium", "Low" and "Draft".
constexpr int kQualityResolution[] = {600, 300, 150, 75};

QPushButton* Button(const char* name, const char* caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them while the list has the focus.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

FrmPrintOptions::FrmPrintOptions(const GPSData& data, const SymbolSetInForce& symbols, QPrinter& printer,
                                 QWidget* parent)
    : QDialog(parent), data_(data), symbols_(symbols), printer_(printer) {
    setObjectName("frmPrintOptions");
    setModal(true);
    auto* layout = new QGridLayout(this);

    // Radio buttons exclude only those with the same parent, so each group box keeps its own
    // choice: picking Routes leaves the page range buttons alone.
    auto* what = new QGroupBox("Print What", this);
    auto* what_layout = new QVBoxLayout(what);
    optWaypoints_ = new QRadioButton("Waypoints", what);
    optRoutes_ = new QRadioButton("Routes", what);
    optIcons_ = new QRadioButton("Icons", what);
    for (QRadioButton* option : {optWaypoints_, optRoutes_, optIcons_}) {
        what_layout->addWidget(option);
    }
    layout->addWidget(what, 0, 0);

    auto* items = new QGroupBox("Print Items", this);
    auto* items_layout = new QGridLayout(items);
    lstPrintItems_ = new QListWidget(items);
    lstPrintItems_->setObjectName("lstPrintItems");
    lstPrintItems_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* btnSelectAll = Button("btnSelectAll", "Select All", items);
    auto* btnInvert = Button("btnInvert", "Invert Selection", items);
    items_layout->addWidget(lstPrintItems_, 0, 0, 1, 2);
    items_layout->addWidget(btnSelectAll, 1, 0);
    items_layout->addWidget(btnInvert, 1, 1);
    layout->addWidget(items, 0, 1, 3, 1);

    auto* range = new QGroupBox("Page Range", this);
    auto* range_layout = new QGridLayout(range);
    optAll_ = new QRadioButton("All Pages", range);
    btnSelected_ = new QRadioButton("Selected Range", range);
    lblFromText_ = new QLabel("From", range);
    lblToText_ = new QLabel("To", range);
    lblFrom_ = new QLabel("1", range);
    lblTo_ = new QLabel("1", range);
    hscFrom_ = new QScrollBar(Qt::Horizontal, range);
    hscTo_ = new QScrollBar(Qt::Horizontal, range);
    hscFrom_->setRange(0, 0);
    hscTo_->setRange(0, 0);
    range_layout->addWidget(optAll_, 0, 0, 1, 3);
    range_layout->addWidget(btnSelected_, 1, 0, 1, 3);
    range_layout->addWidget(lblFromText_, 2, 0);
    range_layout->addWidget(hscFrom_, 2, 1);
    range_layout->addWidget(lblFrom_, 2, 2);
    range_layout->addWidget(lblToText_, 3, 0);
    range_layout->addWidget(hscTo_, 3, 1);
    range_layout->addWidget(lblTo_, 3, 2);
    for (QWidget* control : std::initializer_list<QWidget*>{hscFrom_, hscTo_, lblFromText_, lblToText_}) {
        control->setEnabled(false);
    }
    optAll_->setChecked(true);
    layout->addWidget(range, 1, 0);

    auto* printer_box = new QGridLayout;
    printer_box->addWidget(new QLabel("Printer:", this), 0, 0);
    lblPrinterName_ = new QLabel(this);
    printer_box->addWidget(lblPrinterName_, 0, 1);
    auto* quality = new QLabel("Print &Quality:", this);
    printer_box->addWidget(quality, 1, 0);
    cboPrintQuality_ = new QComboBox(this);
    // The label's access key (Alt+Q) reaches the list, and its "&" is not shown.
    quality->setBuddy(cboPrintQuality_);
    cboPrintQuality_->addItems({"High", "Medium", "Low", "Draft"});
    printer_box->addWidget(cboPrintQuality_, 1, 1);
    layout->addLayout(printer_box, 2, 0);

    auto* buttons = new QHBoxLayout;
    auto* btnPrint = Button("btnPrint", "Print", this);
    auto* btnCancel = Button("btnCancel", "Cancel", this);
    auto* btnSetup = Button("btnSetup", "Printer Setup", this);
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnSetup);
    layout->addLayout(buttons, 3, 0, 1, 2);

    connect(optWaypoints_, &QRadioButton::clicked, this, [this] { FillList(PrintKind::Waypoints); });
    connect(optRoutes_, &QRadioButton::clicked, this, [this] { FillList(PrintKind::Routes); });
    connect(optIcons_, &QRadioButton::clicked, this, [this] { FillList(PrintKind::Icons); });
    connect(lstPrintItems_, &QListWidget::itemSelectionChanged, this, [this] { CountPages(); });
    connect(btnSelectAll, &QPushButton::clicked, this, [this] { SelectAll(); });
    connect(btnInvert, &QPushButton::clicked, this, [this] { InvertSelection(); });
    connect(optAll_, &QRadioButton::clicked, this, [this] {
        for (QWidget* control : std::initializer_list<QWidget*>{hscFrom_, hscTo_, lblFromText_, lblToText_}) {
            control->setEnabled(false);
        }
        // Print looks only at FirstPage and LastPage, not at this button, so All Pages means
        // putting the bars on the full range. CountPages then keeps the end on the last page as
        // the selection changes.
        ResetRange();
    });
    connect(btnSelected_, &QRadioButton::clicked, this, [this] { SelectedRange(); });
    connect(hscFrom_, &QScrollBar::valueChanged, this, [this] { hscFrom_Change(); });
    connect(hscTo_, &QScrollBar::valueChanged, this, [this] { hscTo_Change(); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { Print(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnSetup, &QPushButton::clicked, this, [this] { Setup(); });

    // Loading.
    FirstPage = 1;
    LastPage = 1;
    const std::string name = PrinterName();
    if (name.empty()) {
        platform::MsgBox("No printer found!", platform::vbCritical);
        // A reject from the constructor would come before the caller can run the dialog, so it is
        // put off. With the dialog as its context, the timer is dropped if the dialog is destroyed
        // first.
        QTimer::singleShot(100, this, [this] { reject(); });
        return;
    }
    lblPrinterName_->setText(QString::fromStdString(name));
    // The lists printed are the user data's: the map border file has no part
    // in them, and the caption does not name it.
    setWindowTitle(QString::fromStdString("Print - " + (data_.FileName().empty() ? "Untitled" : data_.FileName())));
    cboPrintQuality_->setCurrentIndex(0);
    ApplyQuality();
    // setChecked does not emit clicked, so the list has to be filled by a call of its own.
    optWaypoints_->setChecked(true);
    FillList(PrintKind::Waypoints);
    loaded_ = true;
}

std::string FrmPrintOptions::PrinterName() const {
    const std::string pdf = PdfFileOf(printer_);
    return pdf.empty() ? printer_.printerName().toStdString() : pdf;
}

void FrmPrintOptions::ApplyQuality() {
    const int index = cboPrintQuality_->currentIndex();
    // The rows follow the order of kQualityResolution, so both must change together: "Medium" is
    // row 1 and gives 300. An index of -1, no choice, leaves the resolution as it was.
    if (index >= 0 && index < 4) {
        printer_.setResolution(kQualityResolution[index]);
    }
}

void FrmPrintOptions::FillList(PrintKind kind) {
    kind_ = kind;
    lstPrintItems_->setUpdatesEnabled(false);
    // Holds until the function returns. The nested blocker in SelectAll restores the blocked state
    // it found, and the direct CountPages call there does the recount.
    const QSignalBlocker quiet(lstPrintItems_);
    lstPrintItems_->clear();
    const auto add = [this](int16_t number, const std::string& text) {
        auto* entry = new QListWidgetItem(QString::number(number + 1) + " " + QString::fromLocal8Bit(text.c_str()));
        // The 0-based number is kept with the entry because the row cannot stand for it: a route
        // without waypoints is left out and shifts the rows after it. The text shows the number
        // plus one.
        entry->setData(Qt::UserRole, static_cast<int>(number));
        lstPrintItems_->addItem(entry);
    };
    switch (kind) {
        case PrintKind::Waypoints:
            for (const auto& entry : data_.Waypoints().Entries()) {
                add(entry.second->WptIndex(), entry.second->WptName());
            }
            break;
        case PrintKind::Routes:
            for (const auto& entry : data_.Routes().Entries()) {
                if (entry.second->NumWaypoints() > 0) {
                    add(entry.second->RteIndex(), entry.second->RteName());
                }
            }
            break;
        case PrintKind::Icons:
            for (const auto& entry : data_.Icons().Entries()) {
                add(entry.second->IcnIndex(), symbols_.Name(entry.second->IcnSymbol()));
            }
            break;
    }
    lstPrintItems_->setUpdatesEnabled(true);
    // The order matters: SelectAll counts the pages and so sets the maximum of the To bar, which
    // ResetRange then moves it to.
    SelectAll();
    ResetRange();
}

void FrmPrintOptions::SelectAll() {
    {
        // Without this the selection signal would recount as well, and counting routes means
        // laying them out.
        const QSignalBlocker quiet(lstPrintItems_);
        SelectEveryEntry(*lstPrintItems_);
    }
    CountPages();
}

void FrmPrintOptions::InvertSelection() {
    {
        const QSignalBlocker quiet(lstPrintItems_);
        InvertEntries(*lstPrintItems_);
    }
    CountPages();
}

std::vector<int16_t> FrmPrintOptions::SelectedItems() const {
    return SelectedItemNumbers(*lstPrintItems_);
}

void FrmPrintOptions::CountPages() {
    // Both are read before the bar changes, since setMaximum can already clamp the value and run
    // hscTo_Change. With To at 3 of 3 pages and a new count of 5, To moves to 5; with To at 2 of 3
    // it stays at 2; with a new count of 1 it drops to 1.
    const int16_t previous = TotalPages;
    const int to_value = hscTo_->value();
    TotalPages = ktv::CountPages(data_, kind_, SelectedItems());
    // A range that ended at the last page keeps ending there; one that ended
    // earlier keeps its end unless that is now past the last page.
    const bool follow = previous == to_value || TotalPages < to_value;
    // Qt lowers the minimum along with a maximum set below it, so a From of 3 does not hold this
    // bar up: when the count falls to 1, To becomes 1 and hscTo_Change pulls From down to 1 too.
    hscTo_->setMaximum(TotalPages);
    if (follow) {
        hscTo_->setValue(TotalPages);
    }
}

void FrmPrintOptions::ResetRange() {
    // To goes first, as its handler renews the limits within which From then moves. Both handlers
    // are also called directly because setValue emits nothing when the value stays the same.
    hscTo_->setValue(hscTo_->maximum());
    hscFrom_->setValue(hscFrom_->minimum());
    hscFrom_Change();
    hscTo_Change();
}

void FrmPrintOptions::SelectedRange() {
    for (QWidget* control : std::initializer_list<QWidget*>{hscFrom_, hscTo_, lblFromText_, lblToText_}) {
        control->setEnabled(true);
    }
}

void FrmPrintOptions::hscFrom_Change() {
    // Keeps From at or below To; hscTo_Change does the same from the other side through From's
    // maximum. The handlers can set each other off, which ends because the bars signal only real
    // changes of value.
    hscTo_->setMinimum(hscFrom_->value());
    lblFrom_->setText(QString::number(hscFrom_->value()));
    FirstPage = static_cast<int16_t>(hscFrom_->value());
}

void FrmPrintOptions::hscTo_Change() {
    // Pages count from 1, and 0 means there are none. When the count goes to 0, both bars end at
    // 0; when it returns to 3, the minimum of 1 lifts From to 1 before its maximum becomes 3.
    hscFrom_->setMinimum(hscTo_->maximum() == 0 ? 0 : 1);
    if (hscFrom_->minimum() == 0) {
        hscFrom_->setValue(0);
    }
    hscFrom_->setMaximum(hscTo_->value());
    lblTo_->setText(QString::number(hscTo_->value()));
    LastPage = static_cast<int16_t>(hscTo_->value());
    // The bars clamp each other without a change when already in range; the
    // page numbers follow the values in any case.
    FirstPage = static_cast<int16_t>(hscFrom_->value());
    lblFrom_->setText(QString::number(hscFrom_->value()));
}

void FrmPrintOptions::Setup() {
    platform::PrinterDialogRequest request;
    request.flags = kSetupFlags;
    (void)platform::Dialogs().ShowPrinterDialog(request);
}

void FrmPrintOptions::Print() {
    Quit = false;
    status_texts.clear();
    // The quality list has no change handler, so its choice reaches the printer here, before
    // painting begins; the resolution cannot be changed during a print.
    ApplyQuality();

    QDialog progress(this);
    progress.setObjectName("frmPrintingPage");
    progress.setWindowTitle("Printing");
    auto* layout = new QVBoxLayout(&progress);
    auto* lblPrintStatus = new QLabel(&progress);
    lblPrintStatus->setAlignment(Qt::AlignCenter);
    auto* label3 = new QLabel("to", &progress);
    label3->setAlignment(Qt::AlignCenter);
    auto* lblDestination = new QLabel(QString::fromStdString(PrinterName()), &progress);
    lblDestination->setAlignment(Qt::AlignCenter);
    auto* cancel = Button("btnCancel", "Cancel", &progress);
    layout->addWidget(lblPrintStatus);
    layout->addWidget(label3);
    layout->addWidget(lblDestination);
    layout->addWidget(cancel);
    // Only sets the dialog's flag; the window stays open until the job has picked the flag up
    // through yield and ended.
    connect(cancel, &QPushButton::clicked, &progress, [this] { Quit = true; });

    ListPrintJob job(data_, kind_, SelectedItems());
    // Run leaves this count alone when it is stopped, so it starts as the dialog's own; otherwise
    // copying it back after a cancel would turn the dialog's count into 0.
    job.TotalPages = TotalPages;
    const auto show_status = [&](int16_t page) {
        const std::string text = "Now printing page " + std::to_string(page) + " of " + std::to_string(TotalPages);
        status_texts.push_back(text);
        lblPrintStatus->setText(QString::fromStdString(text));
    };
    job.page_started = [&] { show_status(job.Page); };
    job.yield = [&] {
        // The job runs inside an event handler and holds up the window until it yields, so this is
        // where a click on Cancel gets through.
        QCoreApplication::processEvents();
        job.Quit = job.Quit || Quit;
    };
    job.symbol_picture = [this](int32_t symbol) { return symbols_.LargePicture(symbol + 1); };
    // page_started does not run for the first sheet, so its status is shown here: a print of pages
    // 2 to 4 of 5 opens with "Now printing page 2 of 5".
    show_status(FirstPage);

    PainterSurface::Ended ended = PainterSurface::Ended::Nothing;
    // exec blocks, so the job is queued to start once the window's event loop runs. The locals
    // captured by reference outlive the job, as exec cannot return while this handler is running.
    QTimer::singleShot(50, &progress, [&] {
        PainterSurface surface(printer_);
        job.Run(surface, FirstPage, LastPage);
        // The pages drawn so far are printed, after a cancel too.
        ended = surface.End();
        Page = job.Page;
        TotalPages = job.TotalPages;
        Quit = job.Quit;
        progress.accept();
    });
    progress.exec();
    // A job that drew nothing ends as Nothing and gets no message. After a cancel the PDF message
    // still appears if pages were drawn, since those were written.
    if (ended == PainterSurface::Ended::Failed) {
        platform::MsgBox("The pages could not be printed on " + PrinterName() + ".", platform::vbCritical);
    } else if (const std::string pdf = PdfFileOf(printer_); ended == PainterSurface::Ended::Printed && !pdf.empty()) {
        platform::MsgBox("The pages were printed to the file\r\n" + pdf, platform::vbInformation);
    }
    // After a cancel or a failed printer the dialog stays for another try.
    if (!Quit && ended != PainterSurface::Ended::Failed) {
        accept();
    }
}

}  // namespace ktv
