# Screening: the problem splits into the connected components of the graph with an edge
# where |S_ij| > rho_ij, on which the solution is block diagonal.

# Connected components of the graph with an edge where |S_ij| > rho, as index vectors,
# numbered by their first variable (src/toolkit/screening.cpp: no n-by-n temporary).
components <- function(S, rho) {
  if (!is.double(rho)) storage.mode(rho) <- "double"
  split(seq_len(nrow(S)), .Call("dorneltComponents", S, rho, PACKAGE = "Dornelt"))
}
