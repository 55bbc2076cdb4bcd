/*
 * Builds a Qt dialog from a control's dialog template, runs it modally and turns the button
 * pressed into the template's answer number. ShowControlDialogsOver registers a runner that sends
 * a control's dialogs here. The runner checks the thread before each dialog, since widgets may be
 * made only on the GUI thread.
 */
#include "platform/forms/control_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include "platform/forms/dialogs.h"
#include "platform/window/modal_dialog.h"

namespace platform {

int32_t ShowDialogTemplate(const DialogTemplate& dialog, QWidget* owner) {
    QDialog window(owner);
    window.setObjectName(QStringLiteral("dlgControl%1").arg(dialog.id));
    window.setWindowTitle(QString::fromStdString(dialog.caption));
    window.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* body = new QHBoxLayout;
    if (dialog.has_icon) {
        auto* icon = new QLabel(&window);
        icon->setObjectName("imgIcon");
        const int size = window.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &window);
        icon->setPixmap(window.style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, &window).pixmap(size));
        icon->setAlignment(Qt::AlignTop);
        body->addWidget(icon);
    }
    auto* texts = new QVBoxLayout;
    for (size_t i = 0; i < dialog.texts.size(); ++i) {
        auto* text = new QLabel(QString::fromStdString(dialog.texts[i]), &window);
        text->setObjectName(QStringLiteral("lblText%1").arg(i));
        // Plain text keeps Qt from reading a template's text as markup.
        text->setTextFormat(Qt::PlainText);
        texts->addWidget(text);
    }
    texts->addStretch();
    body->addLayout(texts, 1);

    // The answer of the button pressed; closed any other way, the dialog is
    // cancelled.
    int32_t answer = IDCANCEL;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (size_t i = 0; i < dialog.buttons.size(); ++i) {
        const DialogTemplate::Button& b = dialog.buttons[i];
        auto* button = new QPushButton(QString::fromStdString(b.text), &window);
        button->setObjectName(QStringLiteral("cmdButton%1").arg(i));
        button->setDefault(i == 0);
        // With auto-default left on, a button that gets the focus would take over as the default
        // one.
        button->setAutoDefault(i == 0);
        // The answer number is copied because b lasts only for this pass of the loop; window and
        // answer are held by reference and outlive exec.
        QObject::connect(button, &QPushButton::clicked, &window, [&window, &answer, value = b.answer] {
            answer = value;
            window.accept();
        });
        buttons->addWidget(button);
    }

    auto* layout = new QVBoxLayout(&window);
    layout->addLayout(body);
    layout->addLayout(buttons);
    // A short text and one button make the dialog narrower than its title
    // ("About Quillane Control").
    layout->addStrut(TitleRoom(window));
    // Keeps the dialog at the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    (void)window.exec();
    return answer;
}

void ShowControlDialogsOver(QWidget* owner) {
    if (owner == nullptr) {
        SetModalDialogRunner({});
        return;
    }
    // The runner may outlive the owner. QPointer turns null when the widget is destroyed, and the
    // dialog is then shown without an owner.
    SetModalDialogRunner([owner = QPointer<QWidget>(owner)](const DialogTemplate& dialog) -> int32_t {
        if (QApplication::instance() == nullptr || QThread::currentThread() != QApplication::instance()->thread()) {
            return FirstButtonAnswer(dialog);
        }
        return ShowDialogTemplate(dialog, owner.data());
    });
}

}  // namespace platform
