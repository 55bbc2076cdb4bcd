#include "platform/forms/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <functional>

#include "platform/forms/bitmap_image.h"

namespace platform {
namespace {

// Qt's clipboard takes a whole new set of data each time, so what is there
// already is carried into the new set.
void Put(const std::function<void(QMimeData&)>& add) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    if (const QMimeData* old = clipboard->mimeData(); old != nullptr) {
        for (const QString& format : old->formats()) {
            if (format != "application/x-qt-image") {
                data->setData(format, old->data(format));
            }
        }
        if (old->hasImage()) {
            data->setImageData(old->imageData());
        }
    }
    add(*data);
    clipboard->setMimeData(data);
}

}  // namespace

QString OwnFormatMimeType(int32_t format) {
    if (format < kFirstOwnFormat) {
        return {};
    }
    return QStringLiteral("application/x-ktv6-format-%1").arg(format);
}

void Clipboard::Clear() {
    // Held empty rather than let go: a program that asks for the clipboard
    // between a Clear and the data put there next (a copy of a long list takes
    // a while to write) is answered once the data are there, instead of being
    // told that the clipboard holds nothing.
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
}

void Clipboard::SetText(const std::string& text) {
    Put([&](QMimeData& data) { data.setText(QString::fromStdString(text)); });
}

std::string Clipboard::GetText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText() ? data->text().toStdString() : std::string();
}

void Clipboard::SetPicture(const Bitmap& picture) {
    if (picture.IsEmpty()) {
        return;
    }
    Put([&](QMimeData& data) { data.setImageData(ToQImage(picture)); });
}

bool Clipboard::SetData(int32_t format, const std::vector<uint8_t>& bytes) {
    const QString type = OwnFormatMimeType(format);
    if (type.isEmpty()) {
        return false;
    }
    Put([&](QMimeData& data) {
        data.setData(type, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    });
    return true;
}

std::vector<uint8_t> Clipboard::GetData(int32_t format) {
    const QString type = OwnFormatMimeType(format);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (type.isEmpty() || data == nullptr || !data->hasFormat(type)) {
        return {};
    }
    const QByteArray bytes = data->data(type);
    return {bytes.begin(), bytes.end()};
}

bool Clipboard::GetFormat(int32_t format) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) {
        return false;
    }
    switch (format) {
        case vbCFText:
            return data->hasText();
        case vbCFBitmap:
            return data->hasImage();
        default: {
            const QString type = OwnFormatMimeType(format);
            return !type.isEmpty() && data->hasFormat(type);
        }
    }
}

}  // namespace platform
