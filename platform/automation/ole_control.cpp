/*
 * Carries a control from creation to its last Release: interface lookup, client site, drawing,
 * window and event connections. Each control holds a lock on its module from constructor to
 * destructor, so CanUnloadNow is true only when none is left. Container calls are passed on to the
 * On... methods, whose versions here do little or nothing.
 */
#include "platform/automation/ole_control.h"

#include <algorithm>

namespace platform {

void COleControlModule::LockModule() {
    ++locks_;
}
void COleControlModule::UnlockModule() {
    --locks_;
}
bool COleControlModule::CanUnloadNow() const {
    return locks_ == 0;
}

COleControl::COleControl(COleControlModule& module) : module_(module) {
    module_.LockModule();
}

COleControl::~COleControl() {
    // The window's message callback captures `this`, so the window must not outlive the control.
    if (window_ != 0) {
        (void)DestroyWindow(window_);
    }
    module_.UnlockModule();
}

HResult COleControl::QueryInterface(std::string_view iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // OwnInterface is asked first, so its answer wins even for the standard identifiers.
    void* own = OwnInterface(iid);
    if (own == nullptr && (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IOleControl)) {
        own = static_cast<IOleControl*>(this);
    }
    if (own != nullptr) {
        *out = own;
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t COleControl::AddRef() {
    return ++references_;
}

uint32_t COleControl::Release() {
    // Kept in a local because references_ is gone after the delete.
    const uint32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HResult COleControl::SetClientSite(IOleClientSite* site) {
    // The new site is pending only while OnSetClientSite runs, which copies it to site_; a null
    // site clears it.
    pending_site_ = site;
    OnSetClientSite();
    pending_site_ = nullptr;
    return S_OK;
}

void COleControl::OnSetClientSite() {
    site_ = pending_site_;
}

void COleControl::OnWindowMessage(const WindowMessage&) {}

HResult COleControl::Draw(HDC dc, const RECT& bounds) {
    if (dc == nullptr) {
        return E_POINTER;
    }
    OnDraw(dc, bounds, bounds);
    return S_OK;
}

void COleControl::OnDraw(HDC, const RECT&, const RECT&) {}

HResult COleControl::DoVerb(int32_t verb) {
    // OnProperties runs only for the properties verb; when it returns false the answer is
    // E_NOTIMPL, as for other verbs.
    return verb == OLEIVERB_PROPERTIES && OnProperties() ? S_OK : E_NOTIMPL;
}

bool COleControl::OnProperties() {
    return false;
}

HResult COleControl::Advise(IEventSink* sink, uint32_t& cookie) {
    if (sink == nullptr) {
        return E_POINTER;
    }
    cookie = next_cookie_++;
    // The sink is held as a plain pointer without a reference, so it must live until Unadvise. A
    // sink advised twice gets two cookies and each event twice.
    sinks_.push_back({cookie, sink});
    return S_OK;
}

HResult COleControl::Unadvise(uint32_t cookie) {
    const auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Connection& c) { return c.cookie == cookie; });
    if (it == sinks_.end()) {
        return CONNECT_E_NOCONNECTION;
    }
    sinks_.erase(it);
    return S_OK;
}

void COleControl::RecreateControlWindow() {
    if (window_ != 0) {
        (void)DestroyWindow(window_);
    }
    window_ = CreateWindow("OleControlWindow", "", [this](const WindowMessage& m) { OnWindowMessage(m); });
}

void COleControl::FireEvent(DispId id, std::span<Variant> args) {
    const KeepAlive alive(*this);
    // A handler may disconnect sinks; fire to those connected when firing began.
    const std::vector<Connection> sinks = sinks_;
    for (const Connection& c : sinks) {
        // The copy may name sinks that a handler has since removed: if sink 1 disconnects sink 2,
        // sink 2 is skipped. One connected during firing misses this event.
        const bool connected =
            std::any_of(sinks_.begin(), sinks_.end(), [&](const Connection& now) { return now.cookie == c.cookie; });
        if (connected) {
            // The sinks share one argument span, so a later sink sees what an earlier one wrote.
            c.sink->Invoke(id, args);
        }
    }
}

}  // namespace platform
