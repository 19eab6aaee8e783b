#pragma once
// The facilities the tests and benchmarks drive the program with, from the
// environment: where the program's connections to outside hosts go. Only a
// build with QL_TEST_FACILITIES reads them (cmake/TestFacilities.cmake);
// elsewhere this does nothing, and the program and its runner name none of
// them.

namespace ql::program {

// Reads the facilities that concern the whole process (its outside hosts)
// and puts them in place. Call once, before anything connects.
void take_test_facilities_from_environment();

}  // namespace ql::program
