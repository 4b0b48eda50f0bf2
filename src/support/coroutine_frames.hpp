// g++ 12 inlines Asio's frame allocator into coroutines and then reports its own matching operator new and delete
// as mismatched, a known false positive of that compiler. A file whose coroutines meet it includes this header before
// its code; from there on the warning is off for that file (or up to the diagnostic pop that follows, when it is
// included between a push and a pop).
//
// Deliberately without an include guard: a guard would let an earlier inclusion, undone by a pop, keep a later one
// from taking effect.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
