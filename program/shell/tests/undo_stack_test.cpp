/*
 * Checks the undo stack against a state that is a single number, so each undo or redo can be
 * followed by arithmetic. The fixture pushes a record and then raises the number; the stack gets
 * its records from the fixture's factory, and these write their kept number back into the shared
 * counter. The tests compare that counter, the menu words and, through the probe, the records
 * themselves.
 */
#include "program/shell/undo_stack.h"
#include "program/shell/tests/undo_stack_probe.h"

#include <gtest/gtest.h>


namespace ktv {
namespace {

// A state of one number; each record keeps the number it was made at.
struct Counter {
    int value = 0;
    std::vector<int16_t> kinds;
};

class CounterStep : public UndoStep {
public:
    CounterStep(Counter& counter, int16_t kind) : counter_(counter), kept_(counter.value), kind_(kind) {}
    [[nodiscard]] int16_t MapOperation() const override { return kind_; }
    // Redo comes through here too: a record only puts back its number, so stepping forward means
    // restoring a later record.
    void Undo() override { counter_.value = kept_; }

private:
    Counter& counter_;
    int kept_;
    int16_t kind_;
};

class Undo : public ::testing::Test {
protected:
    void Do(const std::string& what) {
        // The push must come before the change, since the record copies the number when it is
        // built; the other way round, undo would put back the changed value.
        stack.PushUndoOperation(kDataOperation, what);
        ++state.value;
    }
    Counter state;
    // Declared after the counter, so it is destroyed first and its records never outlive the
    // number they refer to.
    UndoStack stack{[this](int16_t kind) { return std::make_unique<CounterStep>(state, kind); }};
};

TEST_F(Undo, WorkedExample) {
    EXPECT_EQ(stack.Menus(), UndoMenuState{});
    Do("A");
    Do("B");
    EXPECT_EQ(stack.Menus(), (UndoMenuState{"&Undo B", true, "Can't Redo", false}));
    EXPECT_EQ(state.value, 2);
    stack.PerformUndoOperation();
    // A keeps 0 and B keeps 1, so the 2 reached after B is in no record; the first undo adds a
    // third one holding it, which the redo of B restores.
    EXPECT_EQ(UndoStackProbe::Count(stack), 3U);
    EXPECT_EQ(UndoStackProbe::Record(stack, 3).description, "~~");
    EXPECT_EQ(UndoStackProbe::UndoIndex(stack), 1U);
    EXPECT_EQ(state.value, 1);
    EXPECT_EQ(stack.Menus(), (UndoMenuState{"&Undo A", true, "&Redo B", true}));
    stack.PerformUndoOperation();
    EXPECT_EQ(state.value, 0);
    EXPECT_EQ(stack.Menus(), (UndoMenuState{"Can't Undo", false, "&Redo A", true}));
    stack.PerformUndoOperation();  // nothing left
    EXPECT_EQ(state.value, 0);
    stack.PerformRedoOperation();
    EXPECT_EQ(state.value, 1);
    EXPECT_EQ(stack.Menus(), (UndoMenuState{"&Undo A", true, "&Redo B", true}));
    stack.PerformRedoOperation();
    EXPECT_EQ(state.value, 2);
    EXPECT_EQ(stack.Menus(), (UndoMenuState{"&Undo B", true, "Can't Redo", false}));
    stack.PerformRedoOperation();  // nothing left
    EXPECT_EQ(state.value, 2);
    EXPECT_EQ(UndoStackProbe::UndoIndex(stack), 2U);
}

TEST_F(Undo, APushAfterUndoDropsWhatWasUndone) {
    Do("A");
    Do("B");
    stack.PerformUndoOperation();
    Do("C");
    // A, B and the state record were three; the push cuts back to A and adds C.
    ASSERT_EQ(UndoStackProbe::Count(stack), 2U);
    EXPECT_EQ(UndoStackProbe::Record(stack, 1).description, "A");
    EXPECT_EQ(UndoStackProbe::Record(stack, 2).description, "C");
    EXPECT_EQ(stack.Menus(), (UndoMenuState{"&Undo C", true, "Can't Redo", false}));
    stack.PerformRedoOperation();
    EXPECT_EQ(state.value, 2);
}

TEST_F(Undo, FiftyOnePushes) {
    for (int i = 1; i <= 51; ++i) {
        Do("step " + std::to_string(i));
    }
    ASSERT_EQ(UndoStackProbe::Count(stack), kUndoCapacity);
    EXPECT_EQ(UndoStackProbe::Record(stack, 1).description, "step 2");
    EXPECT_EQ(UndoStackProbe::Record(stack, 50).description, "step 51");
    int undone = 0;
    for (; stack.Menus().UndoEnabled; ++undone) {
        stack.PerformUndoOperation();
    }
    // The first undo's state record also counts towards the 50, so it pushes out "step 2" and
    // leaves steps 3 to 51, which is 49 undos.
    EXPECT_EQ(undone, 49);
    EXPECT_EQ(UndoStackProbe::Record(stack, 1).description, "step 3");
    EXPECT_EQ(state.value, 2);  // the state before push 3
    EXPECT_EQ(stack.Menus().RedoCaption, "&Redo step 3");
}

TEST_F(Undo, SinglePushUndoAndRedo) {
    Do("A");
    stack.PerformUndoOperation();
    EXPECT_EQ(state.value, 0);
    stack.PerformRedoOperation();
    EXPECT_EQ(state.value, 1);
    stack.PerformRedoOperation();
    EXPECT_EQ(state.value, 1);
    stack.ClearUndoStack();
    EXPECT_EQ(stack.Menus(), UndoMenuState{});
    EXPECT_EQ(UndoStackProbe::Count(stack), 0U);
    stack.PerformUndoOperation();
    EXPECT_EQ(state.value, 1);
}

TEST_F(Undo, TheStateRecordKeepsTheKindOfTheStepUndone) {
    stack.PushUndoOperation(kMapOperation, "Merge Map");
    stack.PerformUndoOperation();
    // Uses a kind that Do never pushes, so a state record made with the data kind would show.
    EXPECT_EQ(UndoStackProbe::Record(stack, 2).MapOperation(), kMapOperation);
}

}  // namespace
}  // namespace ktv
