// screening.h - the connected components of a graph given by its edges, for a screen
// found from the data (no p-by-p matrix).  The components of a dense S are
// screen_components() of dornelt.h.
#ifndef DORNELT_SCREENING_H
#define DORNELT_SCREENING_H

#include <cstddef>

namespace dornelt {

// The component of each of the n vertices (from 1, numbered by their first vertex, as
// screen_components() numbers them) of the graph with the k edges (i[e], j[e]), 0-based;
// parent holds n ints of scratch.  Returns the number of components.  Union by index with
// path halving: the labels depend on the graph alone, not on the order of the edges.
int pairComponents(int n, const int *i, const int *j, std::size_t k, int *comp,
                   int *parent) noexcept;

}  // namespace dornelt

#endif
