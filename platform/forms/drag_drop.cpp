/*
 * Connects Qt's drag and drop to handlers that use effect numbers and numbered data formats.
 * StartDrag runs a drag with a DataObject, which can announce a format first and have its bytes
 * made when a target asks for them. On the receiving side an event filter on the target widget
 * turns Qt's drag events into handler calls, one filter for local files and one for the program's
 * own formats. The effect left after a handler call, limited to what the source allows, becomes
 * the answer to Qt.
 */
#include "platform/forms/drag_drop.h"

#include <QDrag>
#include <QDropEvent>
#include <QUrl>
#include <QWidget>

#include "platform/forms/clipboard.h"

namespace platform {
namespace {

// Keeps only copy and move; a link action, which has no number here, is dropped.
int32_t EffectsOf(Qt::DropActions actions) {
    return ((actions & Qt::CopyAction) ? vbDropEffectCopy : 0) | ((actions & Qt::MoveAction) ? vbDropEffectMove : 0);
}

Qt::DropActions ActionsOf(int32_t effects) {
    Qt::DropActions actions;
    if ((effects & vbDropEffectCopy) != 0) {
        actions |= Qt::CopyAction;
    }
    if ((effects & vbDropEffectMove) != 0) {
        actions |= Qt::MoveAction;
    }
    return actions;
}

// One effect out of those left: copy before move.
Qt::DropAction ActionOf(int32_t effects) {
    if ((effects & vbDropEffectCopy) != 0) {
        return Qt::CopyAction;
    }
    return (effects & vbDropEffectMove) != 0 ? Qt::MoveAction : Qt::IgnoreAction;
}

std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        // Web addresses and other URLs that name no local file are skipped, so a mixed drop yields
        // its local files alone.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            files.push_back(url.toLocalFile().toStdString());
        }
    }
    return files;
}

// Takes drops of local files for one widget. It returns true for the events it answers, which
// keeps them from the widget's own handlers.
class FileDropFilter : public QObject {
public:
    FileDropFilter(QObject* parent, std::function<void(const std::vector<std::string>&)> dropped)
        : QObject(parent), dropped_(std::move(dropped)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                // Qt's drag enter and drag move events both derive from QDropEvent, so one cast
                // serves the two cases.
                auto* drag = static_cast<QDropEvent*>(event);
                if (LocalFiles(drag->mimeData()).empty()) {
                    drag->ignore();
                } else {
                    drag->setDropAction(Qt::CopyAction);
                    drag->accept();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const std::vector<std::string> files = LocalFiles(drop->mimeData());
                if (files.empty()) {
                    drop->ignore();
                    return true;
                }
                // The source is told of a copy even if it proposed a move, so that it does not
                // delete the files it handed over.
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                // Calling an empty std::function would throw, so a target without a handler just
                // accepts the drop.
                if (dropped_) {
                    dropped_(files);
                }
                return true;
            }
            default:
                return false;
        }
    }

private:
    std::function<void(const std::vector<std::string>&)> dropped_;
};

class DataDropFilter : public QObject {
public:
    DataDropFilter(QObject* parent, DropHandlers handlers) : QObject(parent), handlers_(std::move(handlers)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDropEvent*>(event);
                const DropData data(drag->mimeData());
                // Starts as every copy or move effect the source allows. The handler narrows it,
                // and without a handler it stays whole, which Answer turns into a copy where one
                // is allowed.
                int32_t effect = EffectsOf(drag->possibleActions());
                const QPoint at = drag->position().toPoint();
                if (handlers_.OLEDragOver) {
                    handlers_.OLEDragOver(data, effect, at.x(), at.y(),
                                          event->type() == QEvent::DragEnter ? vbEnter : vbOver);
                }
                Answer(*drag, effect);
                // Entering is always taken, so that the target hears the
                // moves and the leave even where it refuses a drop.
                if (event->type() == QEvent::DragEnter) {
                    drag->accept();
                }
                return true;
            }
            case QEvent::DragLeave: {
                if (handlers_.OLEDragOver) {
                    // A leave event brings neither data nor a position, so the handler gets null
                    // data and -1, -1; its effect is not read afterwards.
                    int32_t effect = vbDropEffectNone;
                    handlers_.OLEDragOver(DropData(nullptr), effect, -1, -1, vbLeave);
                }
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                int32_t effect = EffectsOf(drop->possibleActions());
                const QPoint at = drop->position().toPoint();
                if (handlers_.OLEDragDrop) {
                    handlers_.OLEDragDrop(DropData(drop->mimeData()), effect, at.x(), at.y());
                }
                // Answered after the handler has run, since the effect it leaves decides what the
                // source is told.
                Answer(*drop, effect);
                return true;
            }
            default:
                return false;
        }
    }

private:
    static void Answer(QDropEvent& event, int32_t effect) {
        // Effects the source does not allow are masked out. If it allows only a move, a handler's
        // copy and move together give a move, and a copy alone refuses the drop.
        const Qt::DropAction action = ActionOf(effect & EffectsOf(event.possibleActions()));
        if (action == Qt::IgnoreAction) {
            event.ignore();
            return;
        }
        event.setDropAction(action);
        event.accept();
    }

    DropHandlers handlers_;
};

}  // namespace

bool DataObject::SetFormat(int32_t format) {
    const QString type = OwnFormatMimeType(format);
    if (type.isEmpty()) {
        return false;
    }
    // Bytes already stored for the format are kept; without this check, announcing it again would
    // empty them.
    if (!hasFormat(type)) {
        // Announced with no bytes yet: retrieveData asks OLESetData for them.
        QMimeData::setData(type, QByteArray());
    }
    return true;
}

bool DataObject::SetData(int32_t format, const std::vector<uint8_t>& bytes) {
    const QString type = OwnFormatMimeType(format);
    if (type.isEmpty()) {
        return false;
    }
    QMimeData::setData(type,
                       QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return true;
}

// Qt calls this when the data of a type is wanted. Stored bytes are returned as they are; if there
// are none, OLESetData is called and the store is read a second time, so the handler has to put
// its bytes there with SetData. Once they are stored, later requests do not call it again. If it
// stores nothing, the result stays empty and the next request asks anew.
QVariant DataObject::retrieveData(const QString& mime_type, QMetaType type) const {
    QVariant stored = QMimeData::retrieveData(mime_type, type);
    if (stored.toByteArray().isEmpty() && OLESetData) {
        bool ok = false;
        const int32_t format = mime_type.section('-', -1).toInt(&ok);
        // The number after the last hyphen is the format, 300 for a type ending in "-300".
        // Building the type again from it rules out other types that happen to end in a number,
        // numbers below kFirstOwnFormat and spellings such as "-0300".
        if (ok && OwnFormatMimeType(format) == mime_type) {
            // The data is made from the source's state at the moment a target
            // asks, as the program's drag sources expect.
            auto* self = const_cast<DataObject*>(this);
            self->OLESetData(*self, format);
            stored = QMimeData::retrieveData(mime_type, type);
        }
    }
    return stored;
}

bool DropData::GetFormat(int32_t format) const {
    const QString type = OwnFormatMimeType(format);
    return data_ != nullptr && !type.isEmpty() && data_->hasFormat(type);
}

std::vector<uint8_t> DropData::GetData(int32_t format) const {
    // This check also covers null data, so data_ can be used below.
    if (!GetFormat(format)) {
        return {};
    }
    const QByteArray bytes = data_->data(OwnFormatMimeType(format));
    return {bytes.begin(), bytes.end()};
}

// Blocks until the drag ends and returns the effect carried out, 0 if nothing took the drop. The
// QDrag takes ownership of data, which must therefore come from new and not be used or deleted by
// the caller afterwards. Where both effects are allowed, copy is the one proposed.
int32_t StartDrag(QWidget& source, DataObject* data, int32_t allowed_effects) {
    auto* drag = new QDrag(&source);
    drag->setMimeData(data);
    return EffectsOf(drag->exec(ActionsOf(allowed_effects), ActionOf(allowed_effects)));
}

void AcceptFileDrops(QWidget& target, std::function<void(const std::vector<std::string>& files)> dropped) {
    target.setAcceptDrops(true);
    // The target owns the filter as its QObject parent, so the two go together. Of several filters
    // on one widget Qt asks the last installed first, and the events it answers do not reach the
    // earlier ones.
    target.installEventFilter(new FileDropFilter(&target, std::move(dropped)));
}

void AcceptDataDrops(QWidget& target, DropHandlers handlers) {
    target.setAcceptDrops(true);
    target.installEventFilter(new DataDropFilter(&target, std::move(handlers)));
}

}  // namespace platform
