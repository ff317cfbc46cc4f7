// Every allocation of the process through operator new, the modules' own
// included, is counted, so that a test can show that a long run leaks no
// block and frees none twice, and can make one allocation fail to show that
// a failure anywhere inside a call is answered, not fatal. A test program that includes this header links
// the library ovl_testing_allocations, which replaces the global operator
// new and delete.
#pragma once

namespace ovltest {

// Blocks allocated through operator new and not deleted yet.
long LiveAllocations();

// Makes one allocation fail: the one |n| allocations from now (0: the next),
// whichever code makes it. operator new then throws std::bad_alloc and its
// nothrow forms answer null; later allocations succeed again.
void FailAllocationAfter(long n);
// Takes back a failure not reached yet.
void StopFailingAllocations();
// Whether the failure FailAllocationAfter asked for has happened.
bool AllocationFailed();

}  // namespace ovltest
