// Map-feature category operations: a tree of major categories, each with its
// minor categories, both levels in ascending name order. The map database's
// category scan marks what its open libraries hold; the user's choice of map
// layers is the drawn flags. The tree reaches the log whole, when it is saved.
#include "control/datastore/ds_database.h"
#include "control/datastore/stored_records.h"

namespace qp {
namespace {

template <typename Category>
Category* FindCategory(const CountedList<Category>& list, const CellString& name) {
    for (Category* category = list.First(); category != nullptr; category = list.Next(category)) {
        if (CellStringEqual(category->Name, name)) {
            return category;
        }
    }
    return nullptr;
}

// Before the first category whose name is not less than the new one.
template <typename Category>
Category* InsertCategory(CountedList<Category>& list, const CellString& name) {
    CountedPtr<Category> category = CountedNew<Category>();
    category->Name = name;
    Category* position = list.First();
    while (position != nullptr && CellStringLess(position->Name, name)) {
        position = list.Next(position);
    }
    list.InsertBefore(category.Get(), position);
    return category.Get();
}

// The category at index, or null past the end (and for a negative index).
template <typename Category>
Category* CategoryAt(const CountedList<Category>& list, int16_t index) {
    if (index < 0) {
        return nullptr;
    }
    Category* category = list.First();
    for (int32_t i = 0; i < index && category != nullptr; ++i) {
        category = list.Next(category);
    }
    return category;
}

template <typename Category>
DSCategoryFlags FlagsOf(const Category& category) {
    return {category.DrawCategory, category.CategoryPresent, category.CategorySearchable};
}

// The name and flags of a category; the missing status with an empty name and
// flags 0 when there is none.
template <typename Category>
uint32_t AnswerCategory(const Category* category, uint32_t missing, CellString& name, DSCategoryFlags& flags) {
    if (category == nullptr) {
        CellStringClear(name);
        flags = DSCategoryFlags{};
        return missing;
    }
    name = category->Name;
    flags = FlagsOf(*category);
    return DSDatabase::kOk;
}

int32_t MajorCharge(const DSMajorCategory& major) {
    int32_t charge = kMajorCategoryCharge + CellStringLength(major.Name);
    for (const DSMinorCategory* minor = major.Minors.First(); minor != nullptr; minor = major.Minors.Next(minor)) {
        charge += kMinorCategoryCharge + CellStringLength(minor->Name);
    }
    return charge;
}

}  // namespace

DSMajorCategory* DSDatabase::FindMajorCategory(const CellString& name) const {
    return FindCategory(categories_, name);
}

DSMinorCategory* DSDatabase::FindMinorCategory(const CellString& major_name, const CellString& minor_name,
                                               DSMajorCategory*& major) const {
    major = FindMajorCategory(major_name);
    return major == nullptr ? nullptr : FindCategory(major->Minors, minor_name);
}

DSMajorCategory* DSDatabase::InsertMajorCategory(const CellString& name) {
    if (!SizeCounterTake(kMajorCategoryCharge + CellStringLength(name), kSettingsSizeLimit)) {
        return nullptr;
    }
    categories_saved_ = 0;
    return InsertCategory(categories_, name);
}

DSMinorCategory* DSDatabase::InsertMinorCategory(DSMajorCategory& major, const CellString& name) {
    if (!SizeCounterTake(kMinorCategoryCharge + CellStringLength(name), kSettingsSizeLimit)) {
        return nullptr;
    }
    categories_saved_ = 0;
    return InsertCategory(major.Minors, name);
}

DSMinorCategory* DSDatabase::AddMinorWithMajor(const CellString& major_name, const CellString& minor_name,
                                               DSMajorCategory*& major) {
    major = FindMajorCategory(major_name);
    if (major == nullptr && (major = InsertMajorCategory(major_name)) == nullptr) {
        return nullptr;
    }
    return InsertMinorCategory(*major, minor_name);
}

uint32_t DSDatabase::GetNumMajorCategories(uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    count = categories_.Count();
    return kOk;
}

uint32_t DSDatabase::GetMajorCategoryByIndex(int16_t index, CellString& name, DSCategoryFlags& flags) {
    RecursiveLockGuard guard(lock_);
    return AnswerCategory(CategoryAt(categories_, index), kNotFound, name, flags);
}

uint32_t DSDatabase::GetMajorCategory(const CellString& major, DSCategoryFlags& flags) {
    RecursiveLockGuard guard(lock_);
    return Answer(FindMajorCategory(major), flags, FlagsOf<DSMajorCategory>);
}

// The drawn flag is the user's choice of map layers: a change of it alone
// makes the stored tree old, so that the next save keeps the choice.
uint32_t DSDatabase::SetMajorCategoryDrawn(const CellString& major, uint8_t drawn) {
    RecursiveLockGuard guard(lock_);
    DSMajorCategory* entry = FindMajorCategory(major);
    if (entry == nullptr && (entry = InsertMajorCategory(major)) == nullptr) {
        return kNoRoom;
    }
    if (entry->DrawCategory != drawn) {
        entry->DrawCategory = drawn;
        categories_saved_ = 0;
    }
    return kOk;
}

uint32_t DSDatabase::AddMajorCategory(const CellString& major, uint8_t present, uint8_t searchable) {
    RecursiveLockGuard guard(lock_);
    DSMajorCategory* entry = FindMajorCategory(major);
    if (entry == nullptr && (entry = InsertMajorCategory(major)) == nullptr) {
        return kNoRoom;
    }
    if (present != 0) {
        entry->CategoryPresent = 1;
    }
    if (searchable != 0) {
        entry->CategorySearchable = 1;
    }
    return kOk;
}

void DSDatabase::DeleteMajorCategory(const CellString& major) {
    RecursiveLockGuard guard(lock_);
    DSMajorCategory* entry = FindMajorCategory(major);
    if (entry == nullptr) {
        return;
    }
    SizeCounterGiveBack(MajorCharge(*entry));
    categories_.Unlink(entry);
    categories_saved_ = 0;
}

uint32_t DSDatabase::GetNumMinorCategories(const CellString& major, uint16_t& count) {
    RecursiveLockGuard guard(lock_);
    const DSMajorCategory* entry = FindMajorCategory(major);
    count = entry == nullptr ? 0 : entry->Minors.Count();
    return kOk;
}

uint32_t DSDatabase::GetMinorCategoryByIndex(const CellString& major, int16_t index, CellString& name,
                                             DSCategoryFlags& flags) {
    RecursiveLockGuard guard(lock_);
    const DSMajorCategory* entry = FindMajorCategory(major);
    if (entry == nullptr) {
        return kNotFound;
    }
    return AnswerCategory(CategoryAt(entry->Minors, index), kNoSuchMinor, name, flags);
}

uint32_t DSDatabase::GetMinorCategory(const CellString& major, const CellString& minor, DSCategoryFlags& flags) {
    RecursiveLockGuard guard(lock_);
    DSMajorCategory* major_entry = nullptr;
    const DSMinorCategory* entry = FindMinorCategory(major, minor, major_entry);
    if (entry == nullptr) {
        flags = DSCategoryFlags{};
        return major_entry == nullptr ? kNotFound : kNoSuchMinor;
    }
    flags = FlagsOf(*entry);
    return kOk;
}

uint32_t DSDatabase::SetMinorCategoryDrawn(const CellString& major, const CellString& minor, uint8_t drawn) {
    RecursiveLockGuard guard(lock_);
    DSMajorCategory* major_entry = nullptr;
    DSMinorCategory* entry = FindMinorCategory(major, minor, major_entry);
    if (entry == nullptr && (entry = AddMinorWithMajor(major, minor, major_entry)) == nullptr) {
        return kNoRoom;
    }
    if (entry->DrawCategory != drawn) {
        entry->DrawCategory = drawn;
        categories_saved_ = 0;
    }
    return kOk;
}

// A minor that is present keeps its searchable flag, so that between two
// ClearCategoriesPresent the flag is set when any library marked the category
// searchable; an add with present 0 starts the collection afresh.
uint32_t DSDatabase::AddMinorCategory(const CellString& major, const CellString& minor, uint8_t present,
                                      uint8_t searchable) {
    RecursiveLockGuard guard(lock_);
    DSMajorCategory* major_entry = nullptr;
    DSMinorCategory* entry = FindMinorCategory(major, minor, major_entry);
    uint8_t new_searchable = searchable != 0 ? 1 : 0;
    if (entry != nullptr) {
        if (entry->CategoryPresent == 1 && entry->CategorySearchable == 1) {
            new_searchable = 1;
        }
    } else if ((entry = AddMinorWithMajor(major, minor, major_entry)) == nullptr) {
        return kNoRoom;
    }
    entry->CategoryPresent = present != 0 ? 1 : 0;
    entry->CategorySearchable = new_searchable;
    if (present != 0) {
        major_entry->CategoryPresent = 1;
    }
    if (new_searchable == 1) {
        major_entry->CategorySearchable = 1;
    }
    return kOk;
}

void DSDatabase::DeleteMinorCategory(const CellString& major, const CellString& minor) {
    RecursiveLockGuard guard(lock_);
    DSMajorCategory* major_entry = nullptr;
    DSMinorCategory* entry = FindMinorCategory(major, minor, major_entry);
    if (entry == nullptr) {
        return;
    }
    SizeCounterGiveBack(kMinorCategoryCharge + CellStringLength(entry->Name));
    major_entry->Minors.Unlink(entry);
    categories_saved_ = 0;
}

void DSDatabase::RemoveAllCategories() {
    for (const DSMajorCategory* major = categories_.First(); major != nullptr; major = categories_.Next(major)) {
        SizeCounterGiveBack(MajorCharge(*major));
    }
    categories_.Clear();
}

void DSDatabase::DeleteAllCategories() {
    RecursiveLockGuard guard(lock_);
    RemoveAllCategories();
    categories_saved_ = 0;
}

void DSDatabase::ClearCategoriesPresent() {
    RecursiveLockGuard guard(lock_);
    for (DSMajorCategory* major = categories_.First(); major != nullptr; major = categories_.Next(major)) {
        major->CategoryPresent = 0;
        major->CategorySearchable = 0;
        for (DSMinorCategory* minor = major->Minors.First(); minor != nullptr; minor = major->Minors.Next(minor)) {
            minor->CategoryPresent = 0;
            minor->CategorySearchable = 0;
        }
    }
    categories_saved_ = 0;
}

// A tree that could not be written stays unsaved, so that the next save tries
// again and the caller learns that the log does not hold it.
uint32_t DSDatabase::SaveCategories() {
    RecursiveLockGuard guard(lock_);
    if (categories_saved_ != 0) {
        return kOk;
    }
    if (!WriteThrough(category_record_offset_, [&](int32_t& offset) {
            return RecordStatus(WriteCategoryRecord(store_, categories_, offset));
        })) {
        return kNoRoom;
    }
    categories_saved_ = 1;
    return kOk;
}

}  // namespace qp
