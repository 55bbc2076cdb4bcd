#include "platform/forms/overlay_button.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace platform {

void OverlayButton::paintEvent(QPaintEvent* /*event*/) {
    QStyleOptionButton option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatioF();
    const DrawnAs drawn_as{static_cast<uint>(option.state),
                           option.rect.size(),
                           option.text,
                           static_cast<uint>(option.features),
                           option.palette.cacheKey(),
                           option.icon.cacheKey(),
                           font(),
                           ratio,
                           style(),
                           option.direction};
    if (picture_.isNull() || drawn_as != drawn_as_) {
        QPixmap picture(option.rect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        // What the style leaves unpainted, round the corners, shows what lies
        // beneath, as it would if the button were painted straight on.
        picture.fill(Qt::transparent);
        QStylePainter painter(&picture, this);
        // The pen, brush and font a painter on the button itself starts with.
        painter.setPen(palette().color(foregroundRole()));
        painter.setBrush(palette().brush(backgroundRole()));
        painter.setFont(font());
        painter.drawControl(QStyle::CE_PushButton, option);
        painter.end();
        picture_ = picture;
        drawn_as_ = drawn_as;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}

}  // namespace platform
