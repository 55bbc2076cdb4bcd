/*
 * Builds four small windows in code, each a vertical stack of labels made through one helper. The
 * splash and the about box share a painter of four-dot images: the splash steps through them from
 * its timer, the about box shows the first one still. The about box and the credits point at each
 * other and take turns on the screen: a click on a small label hides the box and shows the
 * credits, whose OK button hides them and brings the box back. The box owns the credits and must
 * outlive them.
 */
#include "program/shell/small_windows.h"

#include <QFrame>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/forms/timer.h"
#include "program/shell/general.h"

namespace ktv {
namespace {

constexpr const char* kNoticeLines = "Copyright 1998-2001\r\nTarvane Electronics, Inc.\r\nAll rights reserved.";

// The parent owns the label, so callers may drop the pointer; those that keep it do so to change
// the font or text later.
QLabel* AddLabel(QWidget* parent, QLayout* layout, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    layout->addWidget(label);
    return label;
}

// Image `n` (1 to 4) of the loading animation: a dot going round a ring.
QPixmap LoadingImage(int n, QSize size) {
    QPixmap image(size.isEmpty() ? QSize(64, 16) : size);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Each dot sits in the middle of a quarter of the width. At 240 by 24 the cell is 60 and d is
    // 24 * 2 / 3 = 16, so dots of radius 8 are centred at x = 30, 90, 150 and 210.
    const int cell = image.width() / 4;
    for (int i = 0; i < 4; ++i) {
        // i counts from 0 and n from 1; an n outside 1 to 4 would leave all four dots pale.
        p.setBrush(i + 1 == n ? QColor(0, 70, 140) : QColor(200, 210, 225));
        p.setPen(Qt::NoPen);
        const int d = std::min(cell, image.height()) * 2 / 3;
        p.drawEllipse(QPoint(cell * i + cell / 2, image.height() / 2), d / 2, d / 2);
    }
    return image;
}

}  // namespace

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    // An unset handler is empty, and calling an empty std::function throws.
    if (clicked) {
        clicked();
    }
}

FrmSplash::FrmSplash(QWidget* owner) : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("frmSplash");
    auto* frame = new QFrame(this);
    frame->setObjectName("fraSplash");
    frame->setFrameShape(QFrame::Box);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    AddLabel(frame, layout, "lblCompanyProduct", "Tarvane Electronics");
    QLabel* product = AddLabel(frame, layout, "lblProductName",
                               QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
    QFont big = product->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    product->setFont(big);
    AddLabel(frame, layout, "lblVersion", QString::fromStdString(VersionLine()));
    AddLabel(frame, layout, "lblCompany", "Tarvane Electronics, Inc.");
    // The notice separates its lines with CR LF; the label gets plain line feeds.
    AddLabel(frame, layout, "lblCopyright", QString(kNoticeLines).replace("\r\n", "\n"));
    AddLabel(frame, layout, "lblLoadingProgram", "Loading program...");
    picLoading_ = new QLabel(frame);
    picLoading_->setObjectName("picLoading");
    picLoading_->setFixedSize(240, 24);
    layout->addWidget(picLoading_);
    tmrLoading_ = new platform::Timer(this, "tmrLoading", 300, true);
    tmrLoading_->OnTimer = [this] { tmrLoading_Timer(); };
    // Draws image 1 now, so the splash isn't without a picture until the first tick.
    tmrLoading_Timer();
}

void FrmSplash::tmrLoading_Timer() {
    // The counter holds the image to draw next: 0 only before the first call, then 1 to 4, and 5
    // after image 4, which wraps to 1.
    if (frame_counter_ == 0 || frame_counter_ == 5) {
        frame_counter_ = 1;
    }
    picLoading_->setPixmap(LoadingImage(frame_counter_, picLoading_->size()));
    ++frame_counter_;
}

FrmAbout::FrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    setWindowTitle(QString::fromStdString("About " + std::string(kApplicationTitle)));
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("Picture1");
    picture->setPixmap(LoadingImage(1, QSize(64, 16)));
    layout->addWidget(picture);
    QLabel* name =
        AddLabel(this, layout, "Label2", QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size()));
    name->setFont(QFont("Arial Black", 24));
    AddLabel(this, layout, "lblCopyright",
             QString::fromStdString(VersionLine() + "\r\n" + kNoticeLines).replace("\r\n", "\n"));
    auto* legal = new QFrame(this);
    legal->setObjectName("fraLegal");
    auto* legal_layout = new QVBoxLayout(legal);
    AddLabel(legal, legal_layout, "lblLegal", "Points of interest in the map data may have changed since it was made.");
    AddLabel(legal, legal_layout, "lblLegal2", "Exit services are shown as reported and may not be open.");
    AddLabel(legal, legal_layout, "lblLegal3", "Check what you plan against signs and local information.");
    AddLabel(legal, legal_layout, "lblLegal4", "The map data is for planning, not for navigation alone.");
    layout->addWidget(legal);
    auto* hidden = new ClickableLabel(this);
    hidden->setObjectName("Label1");
    hidden->setFixedSize(12, 12);
    hidden->clicked = [this] { Label1_Click(); };
    layout->addWidget(hidden);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    QObject::connect(ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    layout->addWidget(ok);
}

FrmAbout::~FrmAbout() {
    // The credits are made without a Qt parent, so nothing else deletes them with the box;
    // deleting null is harmless when they were never opened.
    delete credits_;
}

void FrmAbout::Label1_Click() {
    // Hiding, unlike closing, doesn't trigger WA_DeleteOnClose, so the box survives to be shown
    // again. While visible and application-modal it would also block input to the parentless
    // credits.
    hide();
    if (credits_ == nullptr) {
        credits_ = new FrmCredits(this);
    }
    credits_->show();
}

FrmAbout* ShowAbout(QWidget* owner) {
    auto* box = new FrmAbout(owner);
    // The box deletes itself on closing, its OK button included, so the returned pointer is good
    // only until then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

FrmCredits::FrmCredits(FrmAbout* about) : QDialog(nullptr), about_(about) {
    setObjectName("frmCredits");
    setWindowTitle("Pelorin Software Engineering Team");
    auto* layout = new QVBoxLayout(this);
    AddLabel(this, layout, "lblTeam",
             "The program, the map engine and the unit link were written by the Pelorin team.");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("cmdOK");
    QObject::connect(ok, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    layout->addWidget(ok);
}

void FrmCredits::cmdOK_Click() {
    hide();
    // The about box comes back, now not modal.
    about_->setModal(false);
    // A change of modality takes effect when a window is next shown, so it is made while the box
    // is still hidden.
    about_->show();
}

FrmMMCSaveStatus::FrmMMCSaveStatus(QWidget* parent) : QDialog(parent) {
    setObjectName("frmMMCSaveStatus");
    setWindowTitle("Saving Custom Map File");
    auto* layout = new QVBoxLayout(this);
    lblStatus_ = AddLabel(this, layout, "lblStatus", QString());
}

void FrmMMCSaveStatus::SetStatusText(const std::string& text) {
    // The label repaints from the event loop, so new text appears only once control gets back
    // there.
    lblStatus_->setText(QString::fromStdString(text));
}

}  // namespace ktv
