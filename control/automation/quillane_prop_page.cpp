// The control's property page and the Properties verb that shows it.
#include "control/automation/quillane_prop_page.h"

#include <string>

#include "control/automation/quillane_app.h"
#include "control/automation/quillane_ctrl.h"

namespace qp {

// A page holds a lock on the module from its constructor to its destructor, and it deletes itself
// when its last reference is released. The Properties verb creates one, runs its modal dialog and
// ignores which button closed it.
CQuillanePropPage* CQuillanePropPage::Create() {
    return new CQuillanePropPage;
}

CQuillanePropPage::CQuillanePropPage() {
    TheQuillaneApp().LockModule();
}

CQuillanePropPage::~CQuillanePropPage() {
    TheQuillaneApp().UnlockModule();
}

platform::HResult CQuillanePropPage::QueryInterface(std::string_view iid, void** out) {
    if (out == nullptr) {
        return platform::E_POINTER;
    }
    // IUnknown is the one interface answered; for another identifier the caller's pointer is
    // cleared, so no stale value remains.
    if (iid != platform::IID_IUnknown) {
        *out = nullptr;
        return platform::E_NOINTERFACE;
    }
    *out = static_cast<platform::IUnknown*>(this);
    AddRef();
    return platform::S_OK;
}

uint32_t CQuillanePropPage::AddRef() {
    return ++references_;
}

uint32_t CQuillanePropPage::Release() {
    // The new count is kept in a local because the member no longer exists after the delete. A
    // created page that was queried once counts 2, so the second Release deletes it.
    const uint32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

const platform::DialogTemplate& CQuillanePropPage::Dialog() {
    // Built on the first call and kept, so the returned reference outlives each page.
    static const platform::DialogTemplate dialog{
        .id = 200,
        .caption = std::string(kQuillanePropPageCaption),
        .texts = {"The Quillane Control has no properties to set."},
        .has_icon = false,
        .buttons = {{"OK", platform::IDOK}, {"Cancel", platform::IDCANCEL}},
    };
    return dialog;
}

int32_t CQuillanePropPage::Show() {
    return platform::RunModalDialog(Dialog());
}

bool CQuillaneCtrl::OnProperties() {
    platform::ComPtr<CQuillanePropPage> page(CQuillanePropPage::Create());
    (void)page->Show();
    return true;
}

}  // namespace qp
