// Drag and drop on forms: files dropped from the desktop, delivered to a
// form's handler as a list of paths, and data of the program's own formats
// dragged between its controls, made by the source only when a target asks.
#pragma once

#include <QMimeData>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace platform {

// Drop effects (bits) and the states of a drag over a target.
inline constexpr int32_t vbDropEffectNone = 0;
inline constexpr int32_t vbDropEffectCopy = 1;
inline constexpr int32_t vbDropEffectMove = 2;
inline constexpr int32_t vbEnter = 0;
inline constexpr int32_t vbLeave = 1;
inline constexpr int32_t vbOver = 2;

// The data of a drag that the program starts: it announces its formats, and
// its OLESetData handler puts the data of a format when a target first asks.
class DataObject : public QMimeData {
public:
    // Announces an own format (kFirstOwnFormat and up); other numbers are
    // refused (false).
    bool SetFormat(int32_t format);
    // Puts the data of an own format (announcing it too).
    bool SetData(int32_t format, const std::vector<uint8_t>& bytes);
    std::function<void(DataObject& data, int32_t format)> OLESetData;

protected:
    [[nodiscard]] QVariant retrieveData(const QString& mime_type, QMetaType type) const override;
};

// What a drop target sees of the data dragged over it, whatever its source.
class DropData {
public:
    explicit DropData(const QMimeData* data) : data_(data) {}
    [[nodiscard]] bool GetFormat(int32_t format) const;
    // The bytes of an own format; empty when the data holds none.
    [[nodiscard]] std::vector<uint8_t> GetData(int32_t format) const;

private:
    const QMimeData* data_;
};

// Starts a drag of `data` (taken over) from `source` with the effects allowed
// and returns the effect the target chose. Runs a loop of its own until the
// drop.
int32_t StartDrag(QWidget& source, DataObject* data, int32_t allowed_effects);

// Files dropped on `target` reach `dropped` as local paths, in the order the
// desktop gave them; drops that name no local file are refused.
void AcceptFileDrops(QWidget& target, std::function<void(const std::vector<std::string>& files)> dropped);

// Data dragged over `target`: OLEDragOver is called on enter, leave (x and y
// then -1) and every move, OLEDragDrop on the drop; each may change `effect`,
// which comes in as the effects the source allows, and vbDropEffectNone
// refuses the drop there. Positions are pixels of the target.
struct DropHandlers {
    std::function<void(const DropData& data, int32_t& effect, int32_t x, int32_t y, int32_t state)> OLEDragOver;
    std::function<void(const DropData& data, int32_t& effect, int32_t x, int32_t y)> OLEDragDrop;
};
void AcceptDataDrops(QWidget& target, DropHandlers handlers);

}  // namespace platform
