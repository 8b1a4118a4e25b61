// The units of layers 5 and 6 (see README.md), compiled together, as
// units_foundation.cpp explains.
#include "influence.cpp"
#include "resampling.cpp"
