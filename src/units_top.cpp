// The top layer (see README.md), compiled together as units_foundation.cpp
// explains: the R-facing routines and the entry points, the only units that
// include R's and Rcpp's headers.
#include "r_routines.cpp"
#include "entry_points.cpp"
