// The graphics client's calls into the graphics manager.
#include "control/graphics/gr_client.h"

#include "control/graphics/screen_settings.h"
#include "control/runtime/directory/component_directory.h"
#include "control/runtime/directory/directory_client.h"
#include "control/runtime/messaging/module_ids.h"

namespace qp {

// Forwards canvas, symbol, text, colour and screen calls to free functions of the same names, on
// the caller's thread. Each forward is written with qp::, since the bare name would find the
// member itself: it would recurse without end, or fail to compile where the parameters differ.
// Statuses come back unchanged, and the client keeps no graphics state of its own. The host given
// to the constructor matters only to the screen options and the user's colour scheme, which pass
// it on through Target().
GRClient::GRClient(const MessageAddress& host) : ModuleProxy(kGRModule, host) {}

int32_t GRClient::RequestCanvas(GRSize size, uint8_t support_polygons, uint32_t priority, ResourceHandle& handle) {
    return qp::RequestCanvas(size, support_polygons, priority, handle);
}

int32_t GRClient::GetCanvasSize(const ResourceHandle& handle, GRSize& size) {
    const int32_t result = qp::GetCanvasSize(handle, size);
    // The manager answers 65535 x 65535 for a handle that names no canvas; here that becomes 0 x
    // 0, with the status kept.
    if (result != 0) {
        size = {};
    }
    return result;
}

void GRClient::DisplayCanvas(const ResourceHandle& handle) {
    qp::DisplayCanvas(handle);
}

int32_t GRClient::GetScreenInfo(ScreenInfo& info) {
    return qp::GetScreenInfo(info);
}

int32_t GRClient::CreateSymbolLibrary(int32_t library_id, int32_t symbol_table_size, int32_t symbol_alias_table_size) {
    return qp::CreateSymbolLibrary(library_id, symbol_table_size, symbol_alias_table_size);
}

void GRClient::DeleteSymbolLibrary(int32_t library_id) {
    qp::DeleteSymbolLibrary(library_id);
}

int32_t GRClient::RegisterSymbol(int32_t library_id, int32_t symbol_id, const GRImage& image, GRPoint centre) {
    return qp::RegisterSymbol(library_id, symbol_id, image, centre);
}

int32_t GRClient::RegisterAndTranslateSymbol(int32_t library_id, int32_t symbol_id, const GRImage& image,
                                             GRPoint centre) {
    return qp::RegisterAndTranslateSymbol(library_id, symbol_id, image, centre);
}

// Read the status by the alias constants: 2 is kAliasBadSymbol here, while the symbol constants
// use 2 for kSymbolBadLibrary.
int32_t GRClient::RegisterSymbolAlias(int32_t library_id, int32_t symbol_id, int32_t symbol_alias) {
    return qp::RegisterSymbolAlias(library_id, symbol_id, symbol_alias);
}

int32_t GRClient::GetSymbolSize(int32_t library_id, int32_t symbol_id, GRSize& size) {
    return qp::GetSymbolSize(library_id, symbol_id, size);
}

int32_t GRClient::GetSymbolSource(int32_t library_id, int32_t symbol_id, GRImage& image) {
    return qp::GetSymbolSource(library_id, symbol_id, image);
}

int32_t GRClient::GetStringInfo(int32_t font_id, const CellString& text, TextExtent& extent) {
    return qp::GetStringInfo(font_id, text, extent);
}

int32_t GRClient::MeasureHighlight(int32_t font_id, const CellString& text, int32_t start_char, int32_t stop_char,
                                   HighlightExtent& extent) {
    return qp::MeasureHighlight(font_id, text, start_char, stop_char, extent);
}

int32_t GRClient::WrapText(int32_t font_id, const CellString& text, int32_t max_width, CellString& wrapped,
                           TextExtent& extent) {
    return qp::WrapText(font_id, text, max_width, wrapped, extent);
}

// The status is 0 even for a colour outside 0 to 98, whose value is then 0, so it cannot tell a
// bad colour from an entry that holds 0.
int32_t GRClient::GetColorValue(int32_t color, uint8_t& value) {
    value = qp::GetColorValue(color);
    return 0;
}

// Hands the options to the host's store and does not itself call ApplyScreenOptions.
void GRClient::SetScreenOptions(const ScreenOptions& options) {
    qp::SetScreenOptions(Target(), options);
}

void GRClient::GetScreenOptions(ScreenOptions& options) {
    qp::GetScreenOptions(Target(), options);
}

void GRClient::SetUserColorScheme(const UserColorScheme& scheme) {
    qp::SetUserColorScheme(Target(), scheme);
}

void GRClient::GetUserColorScheme(UserColorScheme& scheme) {
    qp::GetUserColorScheme(Target(), scheme);
}

void GRClient::SetBacklight(uint32_t backlight_on) {
    qp::SetBacklight(backlight_on);
}

void GRClient::GetBacklight(uint8_t& backlight_on) {
    backlight_on = static_cast<uint8_t>(qp::GetBacklight());
}

int32_t GRRegisterModule() {
    DirectoryClient directory({});
    // The null address stands where a provider's would; the directory's status is returned as it
    // is.
    return directory.DirectoryRegisterComponent(kGRModule, kProviderPriority, kNullMessageAddress, {2, 0, 0});
}

}  // namespace qp
