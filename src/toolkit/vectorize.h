// vectorize.h - the fit's loops over columns are plain streams of multiply-adds.  GCC
// at -O2 vectorizes only loops whose trip count it knows; this lets it vectorize the
// others too (behind a run-time aliasing check).  Clang does so at -O2 already.
#if defined(__GNUC__) && !defined(__clang__)
# pragma GCC optimize("vect-cost-model=dynamic")
#endif
