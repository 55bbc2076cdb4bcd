// The unit link's two dialogs: the communication options (serial port, port
// scan, parallel port of the card reader) and the status window shown while a
// serial connect attempt runs.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace ktv {

class Connection;

// "Communication Options". The opener sets the three properties from the
// link, in the order ComPort, AutoSelectComPort, LPTPort, and shows it
// modally; OK writes the values back to the link, Cancel writes nothing.
class FrmOptions : public QDialog {
public:
    FrmOptions(Connection& link, QWidget* parent = nullptr);

    // 1 to 4: the first port button that is on; 0 when none is. A value
    // outside 1 to 4 changes nothing.
    [[nodiscard]] int16_t SelectedComPort() const;
    void SetSelectedComPort(int16_t value);
    // 1 for LPT1, 2 for LPT2, 0 when none is chosen. 0, or a value beyond the
    // list, clears the choice.
    [[nodiscard]] int16_t SelectedLPTPort() const;
    void SetSelectedLPTPort(int16_t value);
    void SetAutoSelectComPort(bool value);

    void btnOK_Click();
    void btnCancel_Click();

    [[nodiscard]] QRadioButton* optComPort(int index) const { return optComPort_.at(static_cast<size_t>(index)); }
    [[nodiscard]] QCheckBox* chkAutoSelectComPort() const { return chkAutoSelectComPort_; }
    [[nodiscard]] QComboBox* cboLptPort() const { return cboLptPort_; }

private:
    void Form_Load();
    void Close();

    Connection& link_;
    QGroupBox* fraComPort_;
    QButtonGroup* group_;
    std::array<QRadioButton*, 4> optComPort_{};
    QCheckBox* chkAutoSelectComPort_;
    QLabel* lblMMCPort_;
    QComboBox* cboLptPort_;
    QPushButton* btnOK_;
    QPushButton* btnCancel_;
};

// "Connecting...": one status line. While the attempt runs a close asked for
// by the user is refused; once the attempt is over (the watchdog found no
// unit) the user may close it.
class FrmSerialConnect : public QDialog {
public:
    explicit FrmSerialConnect(QWidget* parent = nullptr);

    void SetStatus(const std::string& text);
    [[nodiscard]] std::string Status() const;
    // The attempt has ended without a unit: the window may now be closed.
    void AttemptOver() { attempt_over_ = true; }
    // Closes it whatever the state (the link's state changed).
    void Unload();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLabel* lblConnectStatus_;
    bool attempt_over_ = false;
    bool unloading_ = false;
};

}  // namespace ktv
