// Every allocation of the process through operator new, the modules' own
// included, is counted, so that a test can show that a long run leaks no
// block and frees none twice. A test program that includes this header links
// the library ovl_testing_allocations, which replaces the global operator
// new and delete.
#pragma once

namespace ovltest {

// Blocks allocated through operator new and not deleted yet.
long LiveAllocations();

}  // namespace ovltest
