// Included first by the files of the passes that run over every cell or
// pixel of every generation (the rule and change passes, the OR of an
// injection, the frame painter, and the run loop, where the change pass is
// instantiated): the whole file, the inline functions and templates of the
// headers it includes with it, is built at -O3 whatever the build's own
// level. A distribution builds its package at -O2, where GCC 12 leaves the
// rule pass about 1.8 times as slow (it does not unroll the fixed loops of
// the vector code) and the one-pixel fills 15% slower. It comes before every
// other include because GCC does not inline a function built at one level
// into one built at another: a header's template instantiated at -O2 would
// call the -O3 report of its caller instead of inlining it. Unoptimised
// builds (-O0, for the debugger) and builds for size are left as they are.
#if defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__) && !defined(__OPTIMIZE_SIZE__)
#pragma GCC optimize("O3")
#endif
