// The modal symbol chooser: the symbols of the set in force that the unit
// accepts, in symbol order; a double-click picks one, Cancel or Escape picks
// none.
#pragma once

#include <QWidget>
#include <cstdint>

#include "program/editors/editor_host.h"
#include "program/editors/list_control.h"

class QLabel;
class QPushButton;

namespace ktv {

class FrmSymbolSelection : public QWidget {
public:
    explicit FrmSymbolSelection(EditorHost& host);

    // Shows the chooser modally on `symbol`, its row selected and in sight,
    // and returns the symbol the user double-clicked, or `symbol` when the
    // chooser was closed or cancelled without one.
    int32_t GetNewSymbol(int32_t symbol);

    // A double-click on the list: the selected row's symbol becomes the
    // chooser's and the chooser hides; without a selected row nothing happens.
    void SelectedSymbol();
    [[nodiscard]] ListControl& lvwIcons() const { return *lvwIcons_; }
    [[nodiscard]] int32_t Symbol() const { return symbol_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    // Selects the chooser's symbol's row, or none when it is not listed.
    void SelectSymbolRow();

    EditorHost& host_;
    ListControl* lvwIcons_;
    QLabel* lblSummary_;
    QPushButton* cmdCancel_;
    int32_t symbol_ = 0;
    bool loaded_ = false;
    bool closed_ = false;
};

// The one chooser of the program, loaded on first use; closing it with its
// close box unloads it, and the next use loads a new one.
FrmSymbolSelection& TheSymbolSelection(EditorHost& host);
// The loaded chooser, or none.
FrmSymbolSelection* LoadedSymbolSelection();

}  // namespace ktv
