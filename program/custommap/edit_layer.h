// The colour chooser: a small modal dialog listing the 16 palette colours by
// name with a swatch each. OK hands the chosen colour number back; Cancel
// hands nothing.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

class QTreeWidget;

namespace ktv {

// The names of the palette's colours, by colour number.
[[nodiscard]] const std::array<std::string, 16>& PaletteColourNames();

class FrmEditLayer : public QDialog {
public:
    // NewColor is the master-map window's colour property, which OK sets.
    FrmEditLayer(int32_t& NewColor, QWidget* parent = nullptr);

    // Titles the dialog, selects OldColor's row and shows the dialog modally.
    void ShowColor(const std::string& CaptionText, int32_t OldColor);

    void lvwColorStyles_Click(int row);
    void btnOK_Click();
    void btnCancel_Click();
    [[nodiscard]] QTreeWidget* lvwColorStyles() const { return list_; }

private:
    void Form_Load();

    int32_t& new_color_;
    int32_t current_color_ = 0;
    QTreeWidget* list_;
};

}  // namespace ktv
