// The layer tree of the master-map window: one node per present map
// category, a major category at the top with its minor categories under it,
// each showing image 1 when switched off and 2 when on. Clicking a node
// switches its category.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ktv {

class MapData;
class MapDataHost;

inline constexpr int32_t kLayerImageOff = 1;
inline constexpr int32_t kLayerImageOn = 2;

// A node as the click handler sees it.
struct LayerNode {
    std::string Key;
    int32_t Image = kLayerImageOff;
    bool Selected = false;
};

class LayerTree {
public:
    virtual ~LayerTree() = default;
    virtual void Clear() = 0;
    [[nodiscard]] virtual int32_t Count() const = 0;
    // Adds a node under the node of `parent_key` (top level when empty);
    // false when the key is taken or the parent is missing.
    virtual bool Add(const std::string& parent_key, const std::string& key, const std::string& text, int32_t image) = 0;
    // Shows the children of the node of `key`.
    virtual void Expand(const std::string& key) = 0;
};

// A category's name as a node's key and a layer name hold it: the characters
// that delimit names there, "%", and control characters are written as "%"
// and two hex digits, so that every name a map library can hold comes back
// whole from a key, a layer name and a file's "LayerOff" line.
[[nodiscard]] std::string LayerKeyName(const std::string& name);
// The name that LayerKeyName wrote.
[[nodiscard]] std::string NameOfLayerKeyName(std::string_view written);
// The key of a major category's node, "major", and of a minor's, "major:minor".
[[nodiscard]] std::string LayerKey(const std::string& major);
[[nodiscard]] std::string LayerKey(const std::string& major, const std::string& minor);
// The layer name of a node's key: "(major)" or "(major:minor)".
[[nodiscard]] std::string LayerNameOfKey(const std::string& key);
// The names of a layer name's category: its major's, and its minor's when it
// names a minor category; false when it is too short to hold its brackets.
[[nodiscard]] bool SplitLayerName(const std::string& layer, std::string& major, std::optional<std::string>& minor);
// Whether the text is one layer name as the switched-off list gives its names
// back: from "(" to the next ")", with no bracket between.
[[nodiscard]] bool IsOneLayerName(const std::string& text);

// Switches the node's category and flips its image, then has the master map
// redrawn 500 ms later with the new switches.
void tvLayers_NodeClick(MapData& map, MapDataHost& host, LayerNode& Node);
// A collapsed node is no longer selected.
void tvLayers_Collapse(LayerNode& Node);

// The tree on a tree widget named "tvLayers"; a click on a node runs the
// click handler on that node, a node collapsed the collapse handler.
class QtLayerTree : public QTreeWidget, public LayerTree {
public:
    QtLayerTree(MapData& map, MapDataHost& host, QWidget* parent = nullptr);

    void Clear() override;
    [[nodiscard]] int32_t Count() const override;
    bool Add(const std::string& parent_key, const std::string& key, const std::string& text, int32_t image) override;
    void Expand(const std::string& key) override;

    [[nodiscard]] QTreeWidgetItem* Node(const std::string& key) const;
    [[nodiscard]] static int32_t ImageOf(const QTreeWidgetItem& item);
    void NodeClick(QTreeWidgetItem* item);
    void Collapse(QTreeWidgetItem* item);

private:
    [[nodiscard]] static LayerNode NodeOf(const QTreeWidgetItem& item);
    void SetImage(QTreeWidgetItem& item, int32_t image);

    MapData& map_;
    MapDataHost& host_;
};

}  // namespace ktv
