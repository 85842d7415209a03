// fpcontract.h - no fused multiply-add below: results are defined by the order and
// grouping of the operations as written.  Include after every other header.
#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__)
# error "Dornelt must not be compiled with -ffast-math or reassociation"
#endif
#if defined(__clang__)
# pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
# pragma GCC optimize("fp-contract=off")
#endif
