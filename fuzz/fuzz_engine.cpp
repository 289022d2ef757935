// The R functions' engine on arbitrary parameter sets (valid or not) and
// pairs of values: nothing undefined; for a valid set, probabilities in
// [0, 1] (logs in [-Inf, 0]), densities >= 0, and F monotone on the pair;
// and the same bits with a long call's guide as without.
#include <cmath>
#include <cstring>
#include <vector>

#include "distribution.h"
#include "harness.h"
#include "validity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::reader in{bytes, size};
  const int family = in.byte() % 4;
  double lambda[5];
  for (double& l : lambda) l = in.number();
  double x1 = in.number(), x2 = in.number();
  if (x2 < x1) std::swap(x1, x2);

  const qxe::distribution dist(family, lambda);
  const bool valid = qxe::valid_parameters(family, lambda);
  for (bool lower : {true, false}) {
    for (bool log_p : {false, true}) {
      const double p1 = dist.probability(x1, lower, log_p);
      const double p2 = dist.probability(x2, lower, log_p);
      if (!valid || std::isnan(x1) || std::isnan(x2)) continue;
      const double top = log_p ? 0 : 1, bottom = log_p ? -INFINITY : 0;
      if (!(p1 >= bottom && p1 <= top && p2 >= bottom && p2 <= top)) std::abort();
      if (lower ? p1 > p2 : p1 < p2) {
        // a negative weight rounds Q non-monotonically at the last bit
        const qxe::qform q = qxe::make_qform(family, lambda);
        if (q.w1 >= 0 && q.w2 >= 0) std::abort();
      }
    }
  }
  const double f = dist.density(x1, false);
  if (valid && !std::isnan(x1) && !(f >= 0)) std::abort();

  // A long call's guide changes no answer, to the bit.
  qxe::distribution guided(family, lambda);
  const long values = 1L << 14;
  std::vector<double> room(guided.guide_bytes(values) / sizeof(double) + 1);
  guided.guide_in(room.data(), values);
  auto same = [](double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
  };
  for (double x : {x1, x2}) {
    if (!same(guided.probability(x, true, false, guided.hint(x)), dist.probability(x, true, false)))
      std::abort();
    if (!same(guided.density(x, true, guided.hint(x)), dist.density(x, true))) std::abort();
  }
  dist.quantile(in.number(), in.byte() & 1, false);
  return 0;
}
