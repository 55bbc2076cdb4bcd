// The picture on the clipboard, as a paste into another program would get it.
#pragma once

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/forms/bitmap_image.h"
#include "platform/gdi/bitmap.h"

namespace testsupport {

// An empty bitmap when the clipboard holds no picture.
[[nodiscard]] inline platform::Bitmap ClipboardPicture() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasImage()) {
        return platform::Bitmap(0, 0);
    }
    return platform::FromQImage(data->imageData().value<QImage>());
}

}  // namespace testsupport
