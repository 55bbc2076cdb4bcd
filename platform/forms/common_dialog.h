// The common dialog control of a form: its properties are set one by one, then
// ShowOpen, ShowSave or ShowPrinter asks the user through the dialog service
// (so tests script the answer) and leaves the choice in the properties.
#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "platform/forms/dialogs.h"

namespace platform {

class CommonDialog : public QObject {
public:
    CommonDialog(QObject* parent, const QString& name);

    // Each returns false when the user cancelled; the properties then keep
    // what they held. On a choice, FileName is the full path chosen (a Save As
    // name without extension gets DefaultExt) and FilterIndex the filter shown
    // last; ShowPrinter leaves the orientation chosen in Orientation.
    [[nodiscard]] bool ShowOpen();
    [[nodiscard]] bool ShowSave();
    [[nodiscard]] bool ShowPrinter();

    int32_t Flags = 0;
    std::string DialogTitle;
    std::string InitDir;
    std::string DefaultExt;
    std::string FileName;
    std::string Filter;
    int32_t FilterIndex = 0;
    int32_t Orientation = cdlPortrait;

private:
    [[nodiscard]] bool ShowFile(bool save);
};

}  // namespace platform
