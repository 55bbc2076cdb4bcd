// A small shared library for the binder's tests to bind.
#include <cstdint>
#include <cstring>

extern "C" {

int32_t AddNumbers(int32_t a, int32_t b) {
    return a + b;
}

int32_t MeasureText(const char* text, double* length) {
    *length = static_cast<double>(std::strlen(text));
    return 1;
}
}
