// Field lists of message catalogues written as macro tables. A field list is a
// parenthesised list of (kind, name) pairs, ((WireU16, Count), (WireText, Name)),
// or () for none; these macros apply a macro to every pair, so that one row of
// a catalogue makes a class's members, its wire walk and its call's parameters.
#pragma once

// Applies macro to every pair of the list, one after the other.
#define QP_EACH_FIELD(macro, fields) QP_EACH_FIELD_LIST(macro, QP_FIELD_UNPAREN fields)
// The same, separated by commas.
#define QP_EACH_FIELD_COMMA(macro, fields) QP_EACH_FIELD_COMMA_LIST(macro, QP_FIELD_UNPAREN fields)
// Drops the first element of a list whose elements each begin with a comma, so
// that lists made of several field lists join without a stray comma.
#define QP_DROP_FIRST(...) QP_DROP_FIRST_LIST(__VA_ARGS__)

#define QP_FIELD_UNPAREN(...) __VA_ARGS__
#define QP_FIELD_PARENS ()
#define QP_FIELD_EXPAND(...) QP_FIELD_EXPAND3(QP_FIELD_EXPAND3(QP_FIELD_EXPAND3(__VA_ARGS__)))
#define QP_FIELD_EXPAND3(...) QP_FIELD_EXPAND2(QP_FIELD_EXPAND2(QP_FIELD_EXPAND2(__VA_ARGS__)))
#define QP_FIELD_EXPAND2(...) QP_FIELD_EXPAND1(QP_FIELD_EXPAND1(QP_FIELD_EXPAND1(__VA_ARGS__)))
#define QP_FIELD_EXPAND1(...) __VA_ARGS__
#define QP_EACH_FIELD_LIST(macro, ...) __VA_OPT__(QP_FIELD_EXPAND(QP_EACH_FIELD_STEP(macro, __VA_ARGS__)))
#define QP_EACH_FIELD_STEP(macro, field, ...) \
    macro field __VA_OPT__(QP_EACH_FIELD_AGAIN QP_FIELD_PARENS(macro, __VA_ARGS__))
#define QP_EACH_FIELD_AGAIN() QP_EACH_FIELD_STEP
#define QP_EACH_FIELD_COMMA_LIST(macro, ...) __VA_OPT__(QP_FIELD_EXPAND(QP_EACH_FIELD_COMMA_STEP(macro, __VA_ARGS__)))
#define QP_EACH_FIELD_COMMA_STEP(macro, field, ...) \
    macro field __VA_OPT__(, QP_EACH_FIELD_COMMA_AGAIN QP_FIELD_PARENS(macro, __VA_ARGS__))
#define QP_EACH_FIELD_COMMA_AGAIN() QP_EACH_FIELD_COMMA_STEP
#define QP_DROP_FIRST_LIST(first, ...) __VA_ARGS__
