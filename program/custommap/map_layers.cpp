// The switched-off map layers and the layer tree.
#include "program/custommap/map_layers.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/forms/dialogs.h"
#include "program/custommap/map_data.h"
#include "program/shell/settings_file.h"

namespace ktv {
namespace {

constexpr int kKeyRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
// After the name of a node whose category the map database cannot draw: its
// table holds the layers of 30 layer codes, and this category's code found
// it full.
constexpr const char* kUnshownLayerSuffix = " (cannot be shown: the open maps use more than 30 layers)";

// A box, ticked for a layer that is switched on.
QIcon LayerIcon(int32_t image) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(2, 2, 11, 11);
    if (image == kLayerImageOn) {
        painter.setPen(QPen(Qt::darkGreen, 2));
        painter.drawLine(4, 8, 7, 11);
        painter.drawLine(7, 11, 12, 4);
    }
    return QIcon(pixmap);
}

}  // namespace

void MapData::TellMapNotices() {
    MapControl* control = host_->TheQuillane();
    if (control == nullptr) {
        return;
    }
    std::string told;
    std::string notice;
    while (control->DBTakeMapNotice(&notice) == 0) {
        host_->DebugTrace("Map library notice: " + notice);
        told += (told.empty() ? "" : "  ") + notice;
    }
    if (!told.empty()) {
        host_->StatusText(told);
    }
}

void MapData::UpdateLayers(LayerTree* tvLayers) {
    MapControl* control = host_->TheQuillane();
    if (control == nullptr) {
        return;
    }
    int16_t majors = 0;
    if (control->DSGetNumMajorCategories(&majors) != 0) {
        majors = 0;
    }
    host_->DebugTrace("UpdateLayers NumMajorCategories = " + std::to_string(majors));
    struct Major {
        std::string name;
        int16_t drawn;
    };
    std::vector<Major> present_majors;
    for (int16_t i = 0; i < majors; ++i) {
        std::string name;
        int16_t drawn = 0;
        int16_t present = 0;
        int16_t searchable = 0;
        if (control->DSGetMajorCategoryByIndex(i, &name, &drawn, &present, &searchable) == 0 && present != 0) {
            present_majors.push_back({name, drawn});
        }
    }
    const auto count = static_cast<int16_t>(present_majors.size());
    if (count == layer_count_ && tvLayers != nullptr && tvLayers->Count() >= count) {
        return;
    }
    host_->DebugTrace("NumMajorCategories=" + std::to_string(majors));
    if (tvLayers != nullptr) {
        tvLayers->Clear();
    }
    // The categories whose layer the map database has no room for: their
    // nodes say so, as switching them on would draw nothing.
    std::set<std::pair<std::string, std::string>> unshown;
    for (int32_t i = 0; i <= INT16_MAX; ++i) {
        std::string major;
        std::string minor;
        if (control->DBGetUnshownCategory(static_cast<int16_t>(i), &major, &minor) != 0) {
            break;
        }
        unshown.emplace(major, minor);
    }
    const auto is_unshown = [&](const std::string& major, const std::string& minor) {
        return unshown.count({major, minor}) != 0;
    };
    for (const Major& major : present_majors) {
        int16_t minors = 0;
        if (control->DSGetNumMinorCategories(major.name, &minors) != 0) {
            minors = 0;
        }
        host_->DebugTrace("MajorCategoryName=" + major.name);
        struct Minor {
            std::string name;
            int16_t drawn;
        };
        std::vector<Minor> present_minors;
        for (int16_t j = 0; j < minors; ++j) {
            std::string minor;
            int16_t drawn = 0;
            int16_t present = 0;
            int16_t searchable = 0;
            if (control->DSGetMinorCategoryByIndex(major.name, j, &minor, &drawn, &present, &searchable) == 0 &&
                present != 0) {
                present_minors.push_back({minor, drawn});
            }
        }
        // A major none of whose categories can be drawn cannot be either.
        const auto unshown_minors = std::count_if(present_minors.begin(), present_minors.end(),
                                                  [&](const Minor& m) { return is_unshown(major.name, m.name); });
        const bool major_unshown =
            is_unshown(major.name, "") ||
            (!present_minors.empty() && static_cast<size_t>(unshown_minors) == present_minors.size());
        if (tvLayers != nullptr) {
            (void)tvLayers->Add("", LayerKey(major.name), major_unshown ? major.name + kUnshownLayerSuffix : major.name,
                                major.drawn != 0 ? kLayerImageOn : kLayerImageOff);
        }
        for (const Minor& minor : present_minors) {
            host_->DebugTrace("MinorCategoryName=" + minor.name);
            if (tvLayers != nullptr) {
                (void)tvLayers->Add(LayerKey(major.name), LayerKey(major.name, minor.name),
                                    is_unshown(major.name, minor.name) ? minor.name + kUnshownLayerSuffix : minor.name,
                                    minor.drawn != 0 ? kLayerImageOn : kLayerImageOff);
            }
        }
        // Opened, so that the marks show without a click on every node.
        if (tvLayers != nullptr && unshown_minors > 0) {
            tvLayers->Expand(LayerKey(major.name));
        }
    }
    host_->SetCategoriesChanged(true);
    RaiseNeedRefresh();
    layer_count_ = count;
}

void MapData::SetLayerDrawn(const std::string& layer, int16_t drawn) {
    MapControl* control = host_->TheQuillane();
    std::string major;
    std::optional<std::string> minor;
    if (control == nullptr || !SplitLayerName(layer, major, minor)) {
        return;
    }
    const int32_t status = minor ? control->DSSetMinorCategoryDrawn(major, *minor, drawn)
                                 : control->DSSetMajorCategoryDrawn(major, drawn);
    if (status != 0) {
        // A layer the loaded maps do not have keeps its place in the list
        // (a later map may have it); the trace says it was not switched.
        host_->DebugTrace("The layer " + layer + " could not be switched " + (drawn != 0 ? "on" : "off") + " (" +
                          std::to_string(status) + ")");
    }
}

void MapData::LayerOff(const std::string& NewLayerOff) {
    if (NewLayerOff.empty()) {
        return;
    }
    // Kept in the order switched off: the settings file keeps the first
    // ones, and a load followed by a save writes them as they were.
    if (layers_off_.find(NewLayerOff) == std::string::npos) {
        layers_off_ += NewLayerOff;
        off_cursor_ = {};
    }
    SetLayerDrawn(NewLayerOff, 0);
    if (borders_ != nullptr && borders_->TGetNumPolygons() > 0) {
        dirty_ = true;
        SetCartridgeDirty(true);
    }
}

void MapData::LayerOn(const std::string& NewLayerOn) {
    if (NewLayerOn.empty()) {
        return;
    }
    for (size_t at = layers_off_.find(NewLayerOn); at != std::string::npos; at = layers_off_.find(NewLayerOn)) {
        layers_off_.erase(at, NewLayerOn.size());
        off_cursor_ = {};
    }
    SetLayerDrawn(NewLayerOn, 1);
    if (borders_ != nullptr && borders_->TGetNumPolygons() > 0) {
        dirty_ = true;
        SetCartridgeDirty(true);
    }
}

size_t MapData::CountLayersOff() const {
    return static_cast<size_t>(std::count(layers_off_.begin(), layers_off_.end(), '('));
}

void MapData::ClearLayersListOff() {
    SetCartridgeDirty(true);
    layers_off_.clear();
    off_cursor_ = {};
    host_->DebugTrace("ClearLayersListOff()");
    UpdateLayers(host_->tvLayers());
}

namespace {

// The layer name that starts at the "(" at `open`: up to and including the
// next ")", but never past the next "(", so that every byte of the list goes
// into one name at most.
std::string LayerNameAt(const std::string& list, size_t open) {
    const size_t end = list.find_first_of("()", open + 1);
    if (end == std::string::npos) {
        return list.substr(open);
    }
    return list.substr(open, end - open + (list[end] == ')' ? 1 : 0));
}

}  // namespace

bool IsOneLayerName(const std::string& text) {
    return !text.empty() && text.front() == '(' && LayerNameAt(text, 0) == text;
}

std::string MapData::GetLayerOff(int32_t i) const {
    if (i < 0) {
        return {};
    }
    // The save asks for 0, 1, 2, ... in turn: each call goes on from the "("
    // that the call before found, so that the whole list is read once.
    int32_t n = 0;
    size_t from = 0;
    if (off_cursor_.index >= 0 && off_cursor_.index <= i) {
        n = off_cursor_.index;
        from = off_cursor_.open;
    }
    size_t open = std::string::npos;
    for (; n <= i; ++n) {
        open = layers_off_.find('(', from);
        if (open == std::string::npos) {
            return {};
        }
        from = open + 1;
    }
    off_cursor_ = {i, open};
    return LayerNameAt(layers_off_, open);
}

namespace {

// The characters that a name in a layer name is written without: the
// brackets and the colon that delimit names, the sign of a written character
// itself, and the control characters, line ends among them, that a line of a
// file would not keep.
bool WrittenAsCode(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '%' || c == '(' || c == ')' || c == ':';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::string LayerKeyName(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string written;
    written.reserve(name.size());
    for (const char c : name) {
        if (WrittenAsCode(c)) {
            const auto byte = static_cast<unsigned char>(c);
            written += '%';
            written += kHex[byte >> 4];
            written += kHex[byte & 0x0F];
        } else {
            written += c;
        }
    }
    return written;
}

std::string NameOfLayerKeyName(std::string_view written) {
    std::string name;
    name.reserve(written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        // A "%" without two hex digits after it, as an older file may hold,
        // stands for itself.
        if (written[i] == '%' && i + 2 < written.size() && HexValue(written[i + 1]) >= 0 &&
            HexValue(written[i + 2]) >= 0) {
            name += static_cast<char>(HexValue(written[i + 1]) * 16 + HexValue(written[i + 2]));
            i += 2;
        } else {
            name += written[i];
        }
    }
    return name;
}

std::string LayerKey(const std::string& major) {
    return LayerKeyName(major);
}

std::string LayerKey(const std::string& major, const std::string& minor) {
    return LayerKeyName(major) + ":" + LayerKeyName(minor);
}

std::string LayerNameOfKey(const std::string& key) {
    return "(" + key + ")";
}

bool SplitLayerName(const std::string& layer, std::string& major, std::optional<std::string>& minor) {
    // A name too short to hold its brackets names no category.
    if (layer.size() < 2) {
        return false;
    }
    const std::string_view inside = std::string_view(layer).substr(1, layer.size() - 2);
    const size_t colon = inside.find(':');
    major = NameOfLayerKeyName(inside.substr(0, colon));
    if (colon == std::string_view::npos) {
        minor.reset();
    } else {
        minor = NameOfLayerKeyName(inside.substr(colon + 1));
    }
    return true;
}

void tvLayers_NodeClick(MapData& map, MapDataHost& host, LayerNode& Node) {
    const std::string name = LayerNameOfKey(Node.Key);
    if (Node.Image == kLayerImageOff) {
        map.LayerOn(name);
        Node.Image = kLayerImageOn;
    } else if (map.CountLayersOff() >= kMaxLayersOff) {
        // The settings file would not keep it: the layer stays on.
        platform::MsgBox("No more than " + std::to_string(kMaxLayersOff) +
                             " layers can be switched off: switch one on first.",
                         platform::vbOKOnly | platform::vbExclamation);
        Node.Selected = false;
        return;
    } else {
        map.LayerOff(name);
        Node.Image = kLayerImageOff;
    }
    host.SetCategoriesChanged(true);
    host.Redraw(500);
    Node.Selected = false;
}

void tvLayers_Collapse(LayerNode& Node) {
    Node.Selected = false;
}

QtLayerTree::QtLayerTree(MapData& map, MapDataHost& host, QWidget* parent)
    : QTreeWidget(parent), map_(map), host_(host) {
    setObjectName("tvLayers");
    setHeaderHidden(true);
    setColumnCount(1);
    QObject::connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { NodeClick(item); });
    QObject::connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { Collapse(item); });
}

void QtLayerTree::Clear() {
    clear();
}

int32_t QtLayerTree::Count() const {
    int32_t count = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        count += 1 + topLevelItem(i)->childCount();
    }
    return count;
}

QTreeWidgetItem* QtLayerTree::Node(const std::string& key) const {
    const QString wanted = QString::fromStdString(key);
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (top->data(0, kKeyRole).toString() == wanted) {
            return top;
        }
        for (int j = 0; j < top->childCount(); ++j) {
            if (top->child(j)->data(0, kKeyRole).toString() == wanted) {
                return top->child(j);
            }
        }
    }
    return nullptr;
}

bool QtLayerTree::Add(const std::string& parent_key, const std::string& key, const std::string& text, int32_t image) {
    if (Node(key) != nullptr) {
        return false;
    }
    QTreeWidgetItem* item = nullptr;
    if (parent_key.empty()) {
        item = new QTreeWidgetItem(this);
    } else {
        QTreeWidgetItem* parent = Node(parent_key);
        if (parent == nullptr) {
            return false;
        }
        item = new QTreeWidgetItem(parent);
    }
    item->setText(0, QString::fromStdString(text));
    item->setData(0, kKeyRole, QString::fromStdString(key));
    SetImage(*item, image);
    return true;
}

void QtLayerTree::Expand(const std::string& key) {
    if (QTreeWidgetItem* item = Node(key)) {
        item->setExpanded(true);
    }
}

int32_t QtLayerTree::ImageOf(const QTreeWidgetItem& item) {
    return item.data(0, kImageRole).toInt();
}

void QtLayerTree::SetImage(QTreeWidgetItem& item, int32_t image) {
    item.setData(0, kImageRole, image);
    item.setIcon(0, LayerIcon(image));
}

void QtLayerTree::NodeClick(QTreeWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    LayerNode node = NodeOf(*item);
    tvLayers_NodeClick(map_, host_, node);
    SetImage(*item, node.Image);
    item->setSelected(node.Selected);
}

void QtLayerTree::Collapse(QTreeWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    LayerNode node = NodeOf(*item);
    tvLayers_Collapse(node);
    item->setSelected(node.Selected);
}

LayerNode QtLayerTree::NodeOf(const QTreeWidgetItem& item) {
    return {item.data(0, kKeyRole).toString().toStdString(), ImageOf(item), item.isSelected()};
}

}  // namespace ktv
