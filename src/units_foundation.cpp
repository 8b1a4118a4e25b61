// The units of layers 0 to 4 (see README.md), compiled together: the matrix
// library's headers, which cost most of the time of compiling any unit, are
// then read once for all of them. Each unit keeps its own source; a new unit
// that includes the matrix library is added to one of the groups
// (units_*.cpp), and only a unit that does not is listed in OBJECTS of
// Makevars, since a unit in both would be compiled twice.
#include "distinct_values.cpp"
#include "time_grid.cpp"
#include "time_order.cpp"
#include "subjects.cpp"
#include "value_rows.cpp"
#include "subject_matrices.cpp"
#include "kaplan_meier.cpp"
#include "mean_curve.cpp"
#include "estimator.cpp"
#include "interpolation.cpp"
