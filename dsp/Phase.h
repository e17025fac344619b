#pragma once

#include <cstdint>

namespace orveq
{
// How the bands are realised: the bilinear designs; designs whose magnitude follows the analog
// prototypes (MatchedDesign.h); or linear-phase kernels of those magnitudes, with latency
// (LinearPath.h). The "phase" parameter's choice index.
enum class Phase : std::int32_t
{
    classic,
    matched,
    linear
};
} // namespace orveq
