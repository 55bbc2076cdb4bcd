// The main window's commands on the map document and the master map: the map
// display options, the estimate, the build and the saving of the built custom
// map, the colour chooser of the colour commands, and the main window's
// answers to the document's events (the master map's caption and redraw).
#pragma once

#include <QObject>
#include <QPixmap>
#include <cstdint>
#include <functional>
#include <string>

#include "program/custommap/map_data.h"

class QWidget;

namespace ktv {

class FrmMain;
class FrmPelorin;
class MapWindowObject;

// What the commands take from the editors: the default symbol's picture and
// the symbol chooser. Without them the picture is empty and the chooser keeps
// the symbol.
struct MapCommandHooks {
    std::function<QPixmap(int32_t symbol)> SymbolPicture;
    std::function<int32_t(int32_t symbol)> GetNewSymbol;
};

// The map's name as titles and offered file names show it: "Untitled" for a
// document without a file name.
[[nodiscard]] std::string MapTitle(const MapBorderDocument& map);
// The master map's caption for a document: "Master Map - " and its title.
[[nodiscard]] std::string MasterMapCaption(const MapBorderDocument& map);

// The colour chooser on `colour` under `caption`: the colour picked with OK,
// or `colour` itself on Cancel.
[[nodiscard]] int32_t ShowColorDialog(const std::string& caption, int32_t colour, QWidget* parent = nullptr);

// Copies `source` to the file `target` leads to, through its links, as
// CopyFileThrough writes it: the file stays as it was unless the copy is
// whole. `error` says why a copy failed.
bool CopyReplacing(const std::string& source, const std::string& target, std::string& error);

class MapCommands : public QObject, public MapDataEvents {
public:
    MapCommands(FrmMain& main, MapCommandHooks hooks);

    // The main window's handlers of the document's events.
    void NeedRefresh() override;
    void NameChanged() override;

    void mnuMapOptions_Click();
    void mnuMapEstimate_Click();
    void mnuMapBuildMap_Click();
    void mnuFileSaveBuiltMap_Click();

    // Ejects the drive that holds a saved custom map (a card in a reader).
    std::function<void(const std::string& path)> EjectDrive;

private:
    [[nodiscard]] FrmPelorin* Map() const;
    [[nodiscard]] MapWindowObject* Window() const;
    [[nodiscard]] MapData* Document() const;
    void CenterMode();

    FrmMain& main_;
    MapCommandHooks hooks_;
    MapData* document_;
};

// Puts the commands behind the main window's menu items and the main window's
// answers behind the document's events; they live as long as the window.
MapCommands& InstallMapCommands(FrmMain& main, MapCommandHooks hooks = {});

}  // namespace ktv
