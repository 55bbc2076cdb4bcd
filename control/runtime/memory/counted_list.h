// CountedList: a doubly linked list of counted elements. The list holds one
// reference to its head and one to its tail, and every element one to its
// successor and one to its predecessor; elements leave a list only through its
// operations, which clear their links.
#pragma once

#include <cstdint>

#include "control/runtime/memory/counted_ptr.h"

namespace qp {

// The two links an element of a CountedList carries; both null while the
// element is in no list.
template <typename T>
struct CountedListLinks {
    CountedPtr<T> next;
    CountedPtr<T> previous;
};

// T carries the members `next` and `previous` (CountedPtr<T>), for instance by
// deriving from CountedListLinks<T>.
template <typename T>
class CountedList {
public:
    CountedList() = default;
    ~CountedList() { Destroy(); }
    CountedList(const CountedList&) = delete;
    CountedList& operator=(const CountedList&) = delete;

    void Init() {
        count_ = 0;
        head_ = nullptr;
        tail_ = nullptr;
    }

    void Destroy() {
        Clear();
        head_ = nullptr;
        tail_ = nullptr;
    }

    void Append(T* e) {
        e->previous = tail_;
        e->next = nullptr;
        if (tail_) {
            tail_->next = e;
        } else {
            head_ = e;
        }
        tail_ = e;
        ++count_;
    }

    // Puts e before position; with a null position at the tail.
    void InsertBefore(T* e, T* position) {
        if (!head_) {
            head_ = e;
            tail_ = e;
        } else if (position == nullptr) {
            Append(e);
            return;
        } else {
            e->next = position;
            e->previous = position->previous;
            if (T* predecessor = position->previous.Get()) {
                predecessor->next = e;
            } else {
                head_ = e;
            }
            position->previous = e;
        }
        ++count_;
    }

    // Moves the head out of the list into out; out is null when the list is empty.
    void TakeFirst(CountedPtr<T>& out) {
        out = head_;
        if (!out) {
            return;
        }
        head_ = out->next;
        out->next = nullptr;
        if (!head_) {
            tail_ = nullptr;
        } else {
            head_->previous = nullptr;
        }
        --count_;
    }

    void Unlink(T* e) {
        const CountedPtr<T> keep(e);
        T* predecessor = e->previous.Get();
        T* successor = e->next.Get();
        if (predecessor) {
            predecessor->next = successor;
        } else {
            head_ = successor;
        }
        if (successor) {
            successor->previous = predecessor;
        } else {
            tail_ = predecessor;
        }
        e->next = nullptr;
        e->previous = nullptr;
        --count_;
    }

    // The element after / before position; with a null position the head / tail.
    [[nodiscard]] T* Next(const T* position) const { return position ? position->next.Get() : head_.Get(); }
    [[nodiscard]] T* Previous(const T* position) const { return position ? position->previous.Get() : tail_.Get(); }

    // Walks from the tail backwards clearing each element's next link, so that
    // every element is released once nothing refers to it any more.
    void Clear() {
        while (tail_) {
            tail_->next = nullptr;
            tail_ = tail_->previous;
        }
        head_ = nullptr;
        count_ = 0;
    }

    [[nodiscard]] uint16_t Count() const { return count_; }
    [[nodiscard]] T* First() const { return head_.Get(); }
    [[nodiscard]] T* Last() const { return tail_.Get(); }

private:
    uint16_t count_ = 0;
    CountedPtr<T> head_;
    CountedPtr<T> tail_;
};

}  // namespace qp
