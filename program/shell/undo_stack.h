// The program's one undo stack: records taken before each operation, oldest
// first, at most 50; Undo puts the newest not yet undone record back, Redo
// goes forward again. Before the first Undo after a push, a record of the
// present state ("~~", never shown) is pushed so that Redo can return to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ktv {

inline constexpr size_t kUndoCapacity = 50;
inline constexpr int16_t kMapOperation = -1;  // True: an operation on map borders
inline constexpr int16_t kDataOperation = 0;

// One record: a snapshot taken when it is made, put back by Undo.
class UndoStep {
public:
    virtual ~UndoStep() = default;
    std::string description;
    [[nodiscard]] virtual int16_t MapOperation() const = 0;
    virtual void Undo() = 0;
};

// Makes a record of the present state, of the given kind.
using UndoStepFactory = std::function<std::unique_ptr<UndoStep>(int16_t MapOperation)>;

// The captions and states of Edit, Undo and Edit, Redo.
struct UndoMenuState {
    std::string UndoCaption = "Can't Undo";
    bool UndoEnabled = false;
    std::string RedoCaption = "Can't Redo";
    bool RedoEnabled = false;
    bool operator==(const UndoMenuState&) const = default;
};

class UndoStack {
public:
    explicit UndoStack(UndoStepFactory factory) : factory_(std::move(factory)) {}

    void PushUndoOperation(int16_t MapOperation, const std::string& description);
    void PerformUndoOperation();
    void PerformRedoOperation();
    void ClearUndoStack();

    [[nodiscard]] const UndoMenuState& Menus() const { return menus_; }

private:
    // Tests read the records through their probe (tests/undo_stack_probe.h).
    friend struct UndoStackProbe;

    UndoStepFactory factory_;
    std::vector<std::unique_ptr<UndoStep>> records_;
    size_t undo_index_ = 0;
    UndoMenuState menus_;
};

}  // namespace ktv
