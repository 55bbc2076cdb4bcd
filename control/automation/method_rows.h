// Helpers for method rows whose parameters are written as a list of (type,
// name) pairs, so that one row makes the member's declaration, its signature
// in the interface and the call in its body.
#pragma once

#include "control/runtime/messaging/field_list.h"

#define QP_METHOD_PARAMETER(type, name) , type name
#define QP_METHOD_ARGUMENT(type, name) , name
// The parameter list of a row: int16_t A, int32_t* B.
#define QP_METHOD_PARAMETERS(parameters) QP_DROP_FIRST(QP_EACH_FIELD(QP_METHOD_PARAMETER, parameters))
// The names of a row's parameters, each after a comma: , A, B.
#define QP_METHOD_ARGUMENTS(parameters) QP_EACH_FIELD(QP_METHOD_ARGUMENT, parameters)
#define QP_METHOD_SIGNATURE(result, parameters) result(QP_METHOD_PARAMETERS(parameters))
