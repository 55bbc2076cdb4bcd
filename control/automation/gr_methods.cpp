// The graphics methods: the rows of gr_methods.def made into calls on the
// graphics handle of a canvas slot or on a graphics client of the selected
// host, and the bodies of the methods that check or build what they pass.
#include <algorithm>
#include <cstring>

#include "control/automation/canvas_copy.h"
#include "control/automation/method_template.h"
#include "control/automation/quillane_ctrl.h"
#include "control/graphics/graphics_manager.h"
#include "control/graphics/tool_tip.h"

namespace qp {
namespace {

// The pixels of a bitmap text: SizeX x SizeY bytes of the text's 8-bit form,
// row after row. False, with nothing made, when a side is not positive or the
// text holds fewer bytes than the two sides say.
bool ImageFromText(int16_t size_x, int16_t size_y, const BString& data, GRImage& image) {
    // The sides are signed shorts and are cast to unsigned below, where -1 would turn into 65535,
    // so a zero or negative side has to be refused first.
    if (size_x <= 0 || size_y <= 0) {
        return false;
    }
    // Widening before the multiplication keeps the product exact: the largest case, 32767 x 32767,
    // is 1073676289 bytes.
    const size_t bytes = static_cast<size_t>(size_x) * static_cast<size_t>(size_y);
    // The length is tested before the image is made, so a short text leaves the caller's image
    // untouched. For 4 x 3 pixels, 11 bytes are refused, while 20 are accepted and the last 8 are
    // ignored.
    if (data.size() < bytes || !GRImageMake(image, {static_cast<uint16_t>(size_x), static_cast<uint16_t>(size_y)})) {
        return false;
    }
    // Rows are copied without padding between them: in an image 4 wide, the pixel at x 1, y 2 is
    // byte 2 * 4 + 1 = 9 of the text.
    std::memcpy(image.pixels.Get(), data.data(), bytes);
    return true;
}

// A symbol whose pixel text is shorter than its size is not registered.
constexpr int32_t kSymbolTextTooShort = kSymbolBadSymbol;

// A call on a graphics client made for it, under the catch-all.
template <typename R, typename Call>
R GRFresh(int32_t trap, Call call) {
    // A void method has no status to give back, so trap goes unused on this branch and the empty
    // handler lets a failure end quietly.
    if constexpr (std::is_void_v<R>) {
        RunTrappedVoid(call, [] {});
    } else {
        return RunTrapped(trap, call);
    }
}

}  // namespace

// The trailing arguments are pasted after the arrow as the call itself, written in terms of the
// row's own parameter names. A row of this kind must have a parameter called CanvasHandle, because
// the body uses it to find the slot. The id is not used, as there is no status to trap.
#define QP_GR_SLOT(id, name, parameters, ...)                                                 \
    void CQuillaneCtrl::name(QP_METHOD_PARAMETERS(parameters)) {                              \
        RunTrappedVoid([&] { GetCanvas(CanvasHandle)->__VA_ARGS__; }, [] {});                 \
    }
// The client is a temporary that lasts for the one call, made from the host selected at that
// moment. The same return serves void rows too, since C++ allows returning a void expression.
#define QP_GR_FRESH(id, name, result, parameters, ...)                                                  \
    result CQuillaneCtrl::name(QP_METHOD_PARAMETERS(parameters)) {                                      \
        return GRFresh<result>(TrapStatusOf(id), [&] { return GRClient(m_currentHost).__VA_ARGS__; }); \
    }
// Each parameter is written with a comma in front, and QP_DROP_FIRST takes away the one that would
// open the list. The bodies ignore their parameters, hence the attribute.
#define QP_GR_NOTHING_PARAMETER(type, name) , [[maybe_unused]] type name
// Writing the zero as result(0) fits both kinds of row: it is 0 for a numeric result and a legal
// void expression for a void one. Out-parameters of such a row are left as the caller had them.
#define QP_GR_NOTHING(id, name, result, parameters)                                                       \
    result CQuillaneCtrl::name(QP_DROP_FIRST(QP_EACH_FIELD(QP_GR_NOTHING_PARAMETER, parameters))) {      \
        return result(0);                                                                                 \
    }
// Expands to nothing, because these rows have their bodies written out by hand below and a
// generated one would define the method twice.
#define QP_GR_OWN(id, name, result, parameters)
#include "control/automation/gr_methods.def"
#undef QP_GR_SLOT
#undef QP_GR_FRESH
#undef QP_GR_NOTHING
#undef QP_GR_NOTHING_PARAMETER
#undef QP_GR_OWN

// On success CanvasHandle receives a slot number of the control's canvas table, not the resource
// handle the graphics side gave. The other canvas methods here take that slot number. Priority has
// no effect.
int32_t CQuillaneCtrl::GRRequestCanvas(int16_t SizeX, int16_t SizeY, [[maybe_unused]] int32_t Priority,
                                       int16_t SupportPolygons, int32_t* CanvasHandle) {
    return RunTrapped(TrapStatusOf(17), [&] {
        // The handle is tied to the host selected now. Later calls go through the slot and do not
        // consult m_currentHost, so selecting another host does not redirect a canvas already
        // requested. It is counted because the table must keep it after this method returns.
        CountedPtr<GraphicsHandle> graphics = CountedNew<GraphicsHandle>(m_currentHost);
        ResourceHandle canvas;
        const int32_t status = graphics->RequestCanvas(
            {static_cast<uint16_t>(SizeX), static_cast<uint16_t>(SizeY)}, SupportPolygons != 0 ? 1 : 0, 0, canvas);
        // A refused request takes no slot, and the graphics handle goes away with its last
        // reference on return.
        if (status != 0) {
            *CanvasHandle = -1;
            return status;
        }
        (void)graphics->BindCanvas(canvas);
        *CanvasHandle = AddCanvas(graphics);
        return status;
    });
}

// The event pump's OnWindowReleased frees slots through the same RemoveCanvas, so a slot can end
// by the program's call or by a window binding letting go.
void CQuillaneCtrl::GRReleaseCanvas(int32_t CanvasHandle) {
    RemoveCanvas(CanvasHandle);
}

int32_t CQuillaneCtrl::GRGetSize(int32_t CanvasHandle, int16_t* SizeX, int16_t* SizeY) {
    return RunTrapped(TrapStatusOf(19), [&] {
        GRSize size;
        const int32_t status = GetCanvas(CanvasHandle)->GetSize(size);
        // On failure the caller's variables keep their old values, unlike in GRGetScreenInfo,
        // which writes its outs whatever the status.
        if (status == 0) {
            *SizeX = static_cast<int16_t>(size.width);
            *SizeY = static_cast<int16_t>(size.height);
        }
        return status;
    });
}

int32_t CQuillaneCtrl::GRCopyCanvas(int32_t hDC, int16_t DestX, int16_t DestY, int32_t CanvasHandle) {
    return RunTrapped(TrapStatusOf(246), [&] {
        ResourceHandle handle;
        GetCanvas(CanvasHandle)->GetCanvasHandle(handle);
        // The slot yields only a resource handle, while the copy needs the canvas object behind
        // it. The counted pointer keeps that object alive until the copy is done.
        const CountedPtr<GRCanvas> canvas = FindCanvas(handle);
        // The context is named by its number and looked up, never taken as an
        // address.
        platform::HDC dc = platform::DeviceContextFromNumber(hDC);
        // Either lookup may come back empty, and both are tested before the canvas is
        // dereferenced.
        if (!canvas || dc == nullptr) {
            return -1;
        }
        return CopyCanvasToContext(*canvas, dc, DestX, DestY) ? 0 : -1;
    });
}

int32_t CQuillaneCtrl::GRGetScreenInfo(int16_t* Colors, int16_t* SizeX, int16_t* SizeY, int16_t* MaxContrast,
                                       int16_t* MaxBrightness, double* AspectRatio) {
    return RunTrapped(TrapStatusOf(21), [&] {
        ScreenInfo info;
        // The status is not tested before the outs are written, so a caller must check it before
        // relying on them.
        const int32_t status = GRClient(m_currentHost).GetScreenInfo(info);
        *Colors = static_cast<int16_t>(info.Colors);
        *SizeX = static_cast<int16_t>(info.size.width);
        *SizeY = static_cast<int16_t>(info.size.height);
        *MaxContrast = static_cast<int16_t>(info.MaxContrast);
        *MaxBrightness = static_cast<int16_t>(info.MaxBrightness);
        *AspectRatio = info.AspectRatio;
        return status;
    });
}

void CQuillaneCtrl::GRSetScreenOptions(int16_t Contrast, int16_t Brightness, int32_t ColorScheme) {
    RunTrappedVoid(
        [&] {
            ScreenOptions options;
            // The casts keep the bits, and GRGetScreenOptions casts them back: a Contrast of -1
            // travels as 65535 and is read again as -1.
            options.Contrast = static_cast<uint16_t>(Contrast);
            options.Brightness = static_cast<uint16_t>(Brightness);
            options.ColorScheme = static_cast<uint32_t>(ColorScheme);
            GRClient(m_currentHost).SetScreenOptions(options);
        },
        [] {});
}

void CQuillaneCtrl::GRGetScreenOptions(int16_t* Contrast, int16_t* Brightness, int32_t* ColorScheme) {
    RunTrappedVoid(
        [&] {
            ScreenOptions options;
            // No status comes back from this method. If the client call throws, the outs are not
            // reached and keep the caller's values.
            GRClient(m_currentHost).GetScreenOptions(options);
            *Contrast = static_cast<int16_t>(options.Contrast);
            *Brightness = static_cast<int16_t>(options.Brightness);
            *ColorScheme = static_cast<int32_t>(options.ColorScheme);
        },
        [] {});
}

int32_t CQuillaneCtrl::GRGetColorValue(int32_t Color, int16_t* Value) {
    return RunTrapped(TrapStatusOf(26), [&] {
        // The value is an unsigned byte, so the short the caller gets lies between 0 and 255 and
        // is never negative.
        uint8_t value = 0;
        const int32_t status = GRClient(m_currentHost).GetColorValue(Color, value);
        *Value = static_cast<int16_t>(value);
        return status;
    });
}

// The colours are checked against the count: an array that holds fewer bytes
// than NumColors, or a count past the scheme's 99 colours, sets nothing.
void CQuillaneCtrl::GRSetUserColorScheme(int16_t NumColors, const Variant& ColorSchemeData) {
    RunTrappedVoid(
        [&] {
            const platform::SafeArray* array = ColorSchemeData.GetArray();
            UserColorScheme scheme;
            // The null test must come first, as the last test reads the array. The upper limit
            // protects the fixed colour table being written, and the byte size protects the array
            // being read. With NumColors 16, a 10-byte array sets nothing and a 20-byte one gives
            // its first 16 bytes. Sizes count bytes whatever the element type, and a count of 0
            // passes and sends a scheme of no colours.
            if (array == nullptr || NumColors < 0 || NumColors > static_cast<int16_t>(scheme.colors.size()) ||
                array->ByteSize() < static_cast<size_t>(NumColors)) {
                return;
            }
            scheme.NumColors = static_cast<uint16_t>(NumColors);
            std::memcpy(scheme.colors.data(), array->Data(), static_cast<size_t>(NumColors));
            GRClient(m_currentHost).SetUserColorScheme(scheme);
        },
        [] {});
}

void CQuillaneCtrl::GRGetBacklight(int16_t* BacklightOn) {
    RunTrappedVoid(
        [&] {
            uint8_t on = 0;
            // The byte goes out as received, not folded to 0 or 1 by FlagOf, so a caller should
            // test for nonzero.
            GRClient(m_currentHost).GetBacklight(on);
            *BacklightOn = static_cast<int16_t>(on);
        },
        [] {});
}

void CQuillaneCtrl::GRDrawVLine(int32_t CanvasHandle, int16_t X1, int16_t Y1, int16_t Y2) {
    // Ends in the wrong order are not swapped: Y1 10 with Y2 4 fires the error event and draws
    // nothing. Equal ends pass. The event is the caller's only sign, since the method returns
    // nothing.
    if (Y2 < Y1) {
        Fire<QuillaneEvent::ErrorPerformingCommand>(int32_t{0});
        return;
    }
    RunTrappedVoid([&] { GetCanvas(CanvasHandle)->DrawVLine(X1, Y1, Y2); }, [] {});
}

void CQuillaneCtrl::GRDrawHLine(int32_t CanvasHandle, int16_t X1, int16_t Y1, int16_t X2) {
    // The same rule as in GRDrawVLine, applied to the horizontal ends.
    if (X2 < X1) {
        Fire<QuillaneEvent::ErrorPerformingCommand>(int32_t{0});
        return;
    }
    RunTrappedVoid([&] { GetCanvas(CanvasHandle)->DrawHLine(X1, Y1, X2); }, [] {});
}

void CQuillaneCtrl::GRDrawArea(int32_t CanvasHandle, int16_t X1, int16_t Y1, int16_t X2, int16_t Y2,
                               int32_t Style) {
    // One reversed axis is enough to refuse the whole area, while equal corners pass.
    if (X1 > X2 || Y1 > Y2) {
        Fire<QuillaneEvent::ErrorPerformingCommand>(int32_t{0});
        return;
    }
    RunTrappedVoid([&] { GetCanvas(CanvasHandle)->DrawArea(X1, Y1, X2, Y2, Style); }, [] {});
}

void CQuillaneCtrl::GRCopyArea(int32_t CanvasHandle, int16_t SizeX, int16_t SizeY, int32_t SourceCanvasHandle,
                               int16_t SourceLeft, int16_t SourceTop, int16_t DestLeft, int16_t DestTop) {
    RunTrappedVoid(
        [&] {
            ResourceHandle source;
            // CopyArea is called on the destination and takes its source as a resource handle, so
            // the source slot is translated first.
            GetCanvas(SourceCanvasHandle)->GetCanvasHandle(source);
            GetCanvas(CanvasHandle)
                ->CopyArea({static_cast<uint16_t>(SizeX), static_cast<uint16_t>(SizeY)}, source,
                           {SourceLeft, SourceTop}, {DestLeft, DestTop}, false);
        },
        [] {});
}

void CQuillaneCtrl::GRDrawBitmap(int32_t CanvasHandle, int16_t UpperLeftX, int16_t UpperLeftY, int16_t SizeX,
                                 int16_t SizeY, const BString& BitmapData) {
    RunTrappedVoid(
        [&] {
            GRImage image;
            // A text too short for its size draws nothing and, unlike the line methods, fires no
            // error event.
            if (ImageFromText(SizeX, SizeY, BitmapData, image)) {
                GetCanvas(CanvasHandle)->DrawBitmap(UpperLeftX, UpperLeftY, image, true);
            }
        },
        [] {});
}

// The graphics library's tool-tip box on the slot's canvas: 1 for an empty
// text or a box drawn, 0 when the slot has no canvas or the box no room.
int16_t CQuillaneCtrl::GRDrawToolTip(int32_t CanvasHandle, const BString& ToolTipText, int16_t X1, int16_t Y1,
                                     int16_t X2, int16_t Y2) {
    // Held outside the lambda because RunTrappedVoid returns nothing: the body sets it by
    // reference, and the failure handler puts it back to 0.
    int16_t answer = 0;
    RunTrappedVoid(
        [&] {
            const CellString text = CellStringFromBSTR(ToolTipText);
            CountedPtr<GraphicsHandle> graphics = GetCanvas(CanvasHandle);
            // Tested before the size and the canvas, so an empty text answers 1 without needing
            // either.
            if (CellStringLength(text) == 0) {
                answer = 1;
                return;
            }
            GRSize size;
            // The size itself is not used afterwards; the status and the non-null canvas decide
            // whether drawing goes ahead, and leaving here keeps the answer at 0.
            if (graphics->GetSize(size) != 0 || graphics->Canvas() == nullptr) {
                return;
            }
            answer = static_cast<int16_t>(DrawToolTipBox(*graphics->Canvas(), text, X1, Y1, X2, Y2));
        },
        [&] { answer = 0; });
    return answer;
}

int32_t CQuillaneCtrl::GRGetStringInfo(int32_t FontID, const BString& Text, int16_t* TextWidth, int16_t* TextHeight) {
    return RunTrapped(TrapStatusOf(59), [&] {
        TextExtent extent;
        // The text is measured by the selected host, so the extent holds for that host and should
        // be asked again after another is selected.
        const int32_t status = GRClient(m_currentHost).GetStringInfo(FontID, CellStringFromBSTR(Text), extent);
        *TextWidth = static_cast<int16_t>(extent.width);
        *TextHeight = static_cast<int16_t>(extent.height);
        return status;
    });
}

int32_t CQuillaneCtrl::GRRegisterSymbol(int32_t SymbolLibraryID, int32_t SymbolID, int16_t SizeX, int16_t SizeY,
                                        const BString& PixelData, int16_t CenterX, int16_t CenterY) {
    return RunTrapped(TrapStatusOf(236), [&] {
        GRImage image;
        // ImageFromText also fails for a side that is not positive or an image that cannot be
        // made, so this status covers those cases as well as a short text. No client is made then.
        if (!ImageFromText(SizeX, SizeY, PixelData, image)) {
            return kSymbolTextTooShort;
        }
        return GRClient(m_currentHost).RegisterSymbol(SymbolLibraryID, SymbolID, image, {CenterX, CenterY});
    });
}

int32_t CQuillaneCtrl::GRRegisterAndTranslateSymbol(int32_t SymbolLibraryID, int32_t SymbolID, int16_t SizeX,
                                                    int16_t SizeY, const BString& ColorData, int16_t CenterX,
                                                    int16_t CenterY) {
    return RunTrapped(TrapStatusOf(237), [&] {
        GRImage image;
        // The checks match those of GRRegisterSymbol, and only the client call differs, so a
        // change to one method's checks belongs in both.
        if (!ImageFromText(SizeX, SizeY, ColorData, image)) {
            return kSymbolTextTooShort;
        }
        return GRClient(m_currentHost)
            .RegisterAndTranslateSymbol(SymbolLibraryID, SymbolID, image, {CenterX, CenterY});
    });
}

}  // namespace qp
