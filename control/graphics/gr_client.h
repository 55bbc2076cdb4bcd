// GRClient: the client of the graphics module (module 10) through which code
// outside the graphics library reaches the graphics manager: canvases, symbol
// libraries, text measuring, colours and the screen. The module has no task:
// every call runs in the manager on the caller's thread, whatever host the
// client was made for, and none posts a message. Only the screen options and
// the user's colour scheme go to that host, as its data store's option items.
#pragma once

#include <cstdint>

#include "control/graphics/bitmap.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/text_layout.h"
#include "control/runtime/text/cell_string.h"
#include "control/runtime/messaging/message_address.h"
#include "control/runtime/directory/module_proxy.h"
#include "control/runtime/directory/resource_handle.h"

namespace qp {

class GRClient : public ModuleProxy {
public:
    explicit GRClient(const MessageAddress& host);

    // Canvases, named by their resource handles.
    [[nodiscard]] int32_t RequestCanvas(GRSize size, uint8_t support_polygons, uint32_t priority,
                                        ResourceHandle& handle);
    // 1 with the size 0 x 0 when the handle names no canvas.
    [[nodiscard]] int32_t GetCanvasSize(const ResourceHandle& handle, GRSize& size);
    void DisplayCanvas(const ResourceHandle& handle);
    [[nodiscard]] int32_t GetScreenInfo(ScreenInfo& info);

    // Symbol libraries; statuses as the manager's.
    [[nodiscard]] int32_t CreateSymbolLibrary(int32_t library_id, int32_t symbol_table_size,
                                              int32_t symbol_alias_table_size);
    void DeleteSymbolLibrary(int32_t library_id);
    [[nodiscard]] int32_t RegisterSymbol(int32_t library_id, int32_t symbol_id, const GRImage& image, GRPoint centre);
    [[nodiscard]] int32_t RegisterAndTranslateSymbol(int32_t library_id, int32_t symbol_id, const GRImage& image,
                                                     GRPoint centre);
    [[nodiscard]] int32_t RegisterSymbolAlias(int32_t library_id, int32_t symbol_id, int32_t symbol_alias);
    [[nodiscard]] int32_t GetSymbolSize(int32_t library_id, int32_t symbol_id, GRSize& size);
    [[nodiscard]] int32_t GetSymbolSource(int32_t library_id, int32_t symbol_id, GRImage& image);

    // Text in a built-in font; every size 0 on failure.
    [[nodiscard]] int32_t GetStringInfo(int32_t font_id, const CellString& text, TextExtent& extent);
    [[nodiscard]] int32_t MeasureHighlight(int32_t font_id, const CellString& text, int32_t start_char,
                                           int32_t stop_char, HighlightExtent& extent);
    [[nodiscard]] int32_t WrapText(int32_t font_id, const CellString& text, int32_t max_width, CellString& wrapped,
                                   TextExtent& extent);

    // Colours and the screen.
    [[nodiscard]] int32_t GetColorValue(int32_t color, uint8_t& value);
    void SetScreenOptions(const ScreenOptions& options);
    void GetScreenOptions(ScreenOptions& options);
    void SetUserColorScheme(const UserColorScheme& scheme);
    void GetUserColorScheme(UserColorScheme& scheme);
    void SetBacklight(uint32_t backlight_on);
    void GetBacklight(uint8_t& backlight_on);
};

// Registers module 10 with this host's directory, priority 128, version
// 2.0.0, without a provider: the graphics calls are direct calls and need no
// registration, and nothing in the control makes one.
[[nodiscard]] int32_t GRRegisterModule();

}  // namespace qp
