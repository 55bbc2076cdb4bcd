// The test host with nothing but its own stand-in module.
#include "testsupport/test_host/test_host.h"

int main() {
    return qp::testhost::RunTestHost({});
}
