#include "program/shell/hosted_control.h"

namespace ktv {

HostedControl::HostedControl() = default;

HostedControl::~HostedControl() {
    Release();
}

bool HostedControl::Create(const std::string& library, std::string& error) {
    std::string class_id;
    module_ = platform::LoadModuleForProgId(qp::kQuillaneProgId, class_id, error);
    if (!module_ && !library.empty()) {
        std::unique_ptr<platform::AutomationModule> m = platform::AutomationModule::Load(library, error);
        if (!m) {
            return false;
        }
        if (m->RegisterServer() != platform::S_OK) {
            error = "the control could not be registered";
            return false;
        }
        m.reset();
        module_ = platform::LoadModuleForProgId(qp::kQuillaneProgId, class_id, error);
    }
    if (!module_) {
        return false;
    }
    void* p = nullptr;
    if (module_->CreateInstance(class_id, qp::IID__DQuillane, &p) != platform::S_OK || p == nullptr) {
        error = "the control could not be created";
        module_.reset();
        return false;
    }
    control_ = static_cast<qp::IQuillane*>(p);
    if (control_->Advise(&sink_, cookie_) != platform::S_OK || control_->SetClientSite(&site_) != platform::S_OK) {
        error = "the control did not accept its site";
        Release();
        return false;
    }
    return true;
}

void HostedControl::Release() {
    if (control_ != nullptr) {
        (void)control_->Unadvise(cookie_);
        control_->Release();
        control_ = nullptr;
    }
    module_.reset();
}

}  // namespace ktv
