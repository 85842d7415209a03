# Screening: the problem splits into the connected components of the graph with an edge
# where |S_ij| > rho_ij, on which the solution is block diagonal.

# Connected components of the graph with an edge where |S_ij| > rho, as index vectors,
# numbered by their first variable (src/toolkit/screening.cpp: no n-by-n temporary).
components <- function(S, rho) split(seq_len(nrow(S)), componentLabels(S, rho))

# The component of each variable, from 1.
componentLabels <- function(S, rho) {
  if (!is.double(rho)) storage.mode(rho) <- "double"
  .Call("dorneltComponents", S, rho, PACKAGE = "Dornelt")
}
