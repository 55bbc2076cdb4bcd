// The Tools menu's map modes, zoom and the layer pane, bound to the master map.
#pragma once

namespace ktv {

class FrmMain;
class FrmPelorin;

void InstallMapMenu(FrmMain& main, FrmPelorin& map);

}  // namespace ktv
