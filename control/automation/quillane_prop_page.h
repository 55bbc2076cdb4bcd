// CQuillanePropPage: the control's property page "General". The control has
// no settings a page could change, so the page is one static text; the
// Properties verb shows it in a frame with OK and Cancel, through the host
// program's modal dialogs as the About box is shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/window/modal_dialog.h"

namespace qp {

// String 2, the page's type name as registered, and string 200, its caption.
inline constexpr std::string_view kQuillanePropPageTypeName = "Quillane Property Page";
inline constexpr std::string_view kQuillanePropPageCaption = "General";

class CQuillanePropPage final : public platform::IUnknown {
public:
    // A new page with one reference; the module stays loaded while it lives.
    static CQuillanePropPage* Create();
    CQuillanePropPage(const CQuillanePropPage&) = delete;
    CQuillanePropPage& operator=(const CQuillanePropPage&) = delete;

    platform::HResult QueryInterface(std::string_view iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // Dialog 200 of the control's resources.
    [[nodiscard]] static const platform::DialogTemplate& Dialog();
    // Shows the page modally and returns the answer of the button that closed
    // it; nothing is changed either way.
    int32_t Show();

private:
    CQuillanePropPage();
    ~CQuillanePropPage();

    uint32_t references_ = 1;
};

}  // namespace qp
