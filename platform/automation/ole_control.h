// The frame of an automation control: the module object whose InitInstance and
// ExitInstance run when the shared library is loaded and unloaded, and the
// control base that keeps the container's client site and event sinks, owns a
// hidden window whose posted messages reach the control on the GUI thread, and
// fires events to every connected sink.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/gdi/device_context.h"
#include "platform/window/window.h"

namespace platform {

// The verb by which a container asks a control to show its property pages.
inline constexpr int32_t OLEIVERB_PROPERTIES = -7;

// The container's side of a control. Containers that need nothing of the
// control's site services pass an object of this class itself.
class IOleClientSite {
public:
    virtual ~IOleClientSite() = default;
};

// What a container calls on a control beyond its dispatch interface.
class IOleControl : public IDispatch {
public:
    // Sets (or with null clears) the container's site.
    virtual HResult SetClientSite(IOleClientSite* site) = 0;
    // Connects an event sink; `cookie` names the connection for Unadvise.
    virtual HResult Advise(IEventSink* sink, uint32_t& cookie) = 0;
    virtual HResult Unadvise(uint32_t cookie) = 0;
    // Draws the control's picture over the bounds, as a design view shows it.
    virtual HResult Draw(HDC dc, const RECT& bounds) = 0;
    // Runs one of the control's verbs; E_NOTIMPL for a verb it does not have.
    virtual HResult DoVerb(int32_t verb) = 0;

protected:
    ~IOleControl() = default;
};

// The loaded module: one object per shared library. The library's load entry
// calls InitInstance and its unload entry ExitInstance.
class COleControlModule {
public:
    virtual ~COleControlModule() = default;
    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }

    // Live objects and server locks: the module may be unloaded only when both
    // are zero (DllCanUnloadNow).
    void LockModule();
    void UnlockModule();
    [[nodiscard]] bool CanUnloadNow() const;

private:
    int32_t locks_ = 0;
};

// The control base. Derived controls implement the dispatch members, GetClassID
// and the overridables.
class COleControl : public virtual IOleControl {
public:
    explicit COleControl(COleControlModule& module);
    COleControl(const COleControl&) = delete;
    COleControl& operator=(const COleControl&) = delete;

    HResult QueryInterface(std::string_view iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HResult SetClientSite(IOleClientSite* site) final;
    HResult Advise(IEventSink* sink, uint32_t& cookie) final;
    HResult Unadvise(uint32_t cookie) final;
    HResult Draw(HDC dc, const RECT& bounds) final;
    HResult DoVerb(int32_t verb) final;

    // The control's window, 0 before the first RecreateControlWindow.
    [[nodiscard]] WindowHandle GetSafeHwnd() const { return window_; }

protected:
    virtual ~COleControl();

    // The control's own interfaces beyond IUnknown, IDispatch and IOleControl
    // (its dispatch interface): the pointer to hand out, or null.
    [[nodiscard]] virtual void* OwnInterface(std::string_view iid) = 0;

    // Called by SetClientSite; the base stores the site.
    virtual void OnSetClientSite();
    // Draws over `bounds`; `invalid` is the part that needs it. The base draws
    // nothing.
    virtual void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid);
    // A message posted to the control's window, on the GUI thread.
    virtual void OnWindowMessage(const WindowMessage& message);
    // The Properties verb: shows the control's property pages modally; false
    // for a control that has none (the base).
    virtual bool OnProperties();

    void SetInitialSize(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
    }
    // Destroys the control's window, if any, and makes a new hidden one.
    void RecreateControlWindow();
    // Calls every connected sink, in connection order. The control stays
    // alive until the last sink returns, even when a handler had its
    // container release it.
    void FireEvent(DispId id, std::span<Variant> args);

    // Holds a reference to the control for a scope that runs its container's
    // code (an event handler may close the container's window, which releases
    // the control): the control goes, if it must, at the scope's end.
    class KeepAlive {
    public:
        explicit KeepAlive(COleControl& control) : control_(control) { (void)control_.AddRef(); }
        ~KeepAlive() { (void)control_.Release(); }
        KeepAlive(const KeepAlive&) = delete;
        KeepAlive& operator=(const KeepAlive&) = delete;

    private:
        COleControl& control_;
    };

    // The site passed to the SetClientSite under way.
    IOleClientSite* pending_site_ = nullptr;

private:
    friend struct OleControlProbe;

    struct Connection {
        uint32_t cookie;
        IEventSink* sink;
    };

    COleControlModule& module_;
    uint32_t references_ = 1;
    IOleClientSite* site_ = nullptr;
    WindowHandle window_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t next_cookie_ = 1;
    std::vector<Connection> sinks_;
};

}  // namespace platform
