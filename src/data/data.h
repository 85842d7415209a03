// data.h - the data's matrix S = z'z formed from prepared observations z (N by p,
// column-major, leading dimension N; R's dataColumns centres and scales the columns), not
// from a given S: S of chosen columns (dataGram), the pairs i < j with |S_ij| above a
// threshold without forming S (dataScreen), and S at given pairs (dataPairs).
// Internal to the package.
//
// One value per pair.  Each of the three forms S_ij as one sum over the N rows in order,
// from +0.0, z_li z_lj added at each row by the register tile of the dense kernels
// (dense_kernel.h): fused where the wide compilation is chosen, plainly in the generic
// one, the choice made once per process (denseWideKernel()).  dataGram takes S's lower
// triangle from the kernels' blocked product, dataScreen the product's tiles of column
// blocks, dataPairs the same multiply-add on the vector lanes, a pair a lane: an entry is
// the same sum wherever it lies in the tiles, so the three give the same bits for the
// same pair, and each gives them on any number of threads.  With unitDiagonal (a
// correlation's z) S_ii is exactly 1.
//
// Nothing here throws; every array comes from the scratch allocator, and a false return
// means that one could not be had (the outputs are then not to be read).
#ifndef DORNELT_DATA_H
#define DORNELT_DATA_H

#include <cstddef>

#include "widekernel.h"  // DORNELT_WIDE_KERNEL

namespace dornelt {

// S (m by m, leading dimension m, both triangles, exactly symmetric) of the columns
// cols[0 .. m-1] of z (0-based, any order, repeats allowed), or of all p columns in order
// when cols is null (m = p).
bool dataGram(const double *z, int N, int p, const int *cols, int m, bool unitDiagonal,
              double *S, int threads) noexcept;

// A pair of the screen: i < j (0-based) and S_ij.
struct DataPair {
  int i, j;
  double value;
};

// The pairs found by dataScreen, in order of j, then i; count of them at pairs, which
// the caller frees by scratchFree (null when none was found).
struct DataPairs {
  DataPair *pairs;
  std::size_t count;
};

// Every pair i < j with |S_ij| > threshold (a NaN threshold finds none), by tiles of
// kDataTile columns: memory of a tile's product on each thread and of the pairs found.
// On false, found holds nothing to free.
bool dataScreen(const double *z, int N, int p, double threshold, DataPairs *found,
                int threads) noexcept;

// out[k] = S_{i[k], j[k]} for the k given pairs (0-based, any order, i == j allowed).
void dataPairs(const double *z, int N, int p, const int *i, const int *j, std::size_t k,
               bool unitDiagonal, double *out, int threads) noexcept;

// Columns of a tile of the screen.
const int kDataTile = 384;

// The two compilations of the three (the ones above take the wide one where the
// processor has AVX2 and FMA); the generic one runs on any processor.
bool dataGramGeneric(const double *z, int N, int p, const int *cols, int m,
                     bool unitDiagonal, double *S, int threads) noexcept;
bool dataScreenGeneric(const double *z, int N, int p, double threshold, DataPairs *found,
                       int threads) noexcept;
void dataPairsGeneric(const double *z, int N, int p, const int *i, const int *j,
                      std::size_t k, bool unitDiagonal, double *out, int threads) noexcept;
#if DORNELT_WIDE_KERNEL
bool dataGramWide(const double *z, int N, int p, const int *cols, int m, bool unitDiagonal,
                  double *S, int threads) noexcept;
bool dataScreenWide(const double *z, int N, int p, double threshold, DataPairs *found,
                    int threads) noexcept;
void dataPairsWide(const double *z, int N, int p, const int *i, const int *j, std::size_t k,
                   bool unitDiagonal, double *out, int threads) noexcept;
#endif

}  // namespace dornelt

#endif
