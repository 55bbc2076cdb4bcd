// A push button that keeps the picture the style last drew of it. A button
// that lies over a picture box is painted again each time the box shows a new
// picture beneath it; this one draws its kept picture then, and asks the style
// again only once its state, size, text, font, palette or style has changed.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QStyle>

namespace platform {

class OverlayButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Everything the style's picture of the button depends on.
    struct DrawnAs {
        uint state = 0;
        QSize size;
        QString text;
        uint features = 0;
        qint64 palette = 0;
        qint64 icon = 0;
        QFont font;
        qreal ratio = 0;
        const QStyle* style = nullptr;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const DrawnAs&) const = default;
    };

    QPixmap picture_;
    DrawnAs drawn_as_;
};

}  // namespace platform
