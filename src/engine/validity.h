// Whether a parameter vector defines a distribution: Q non-decreasing on
// (0, 1) and not a point mass.
#ifndef QXDIST_ENGINE_VALIDITY_H
#define QXDIST_ENGINE_VALIDITY_H

namespace qxe {

// lambda holds 4 doubles (5 for FM5); family as in qform.h.
bool valid_parameters(int family, const double* lambda);

}  // namespace qxe

#endif
