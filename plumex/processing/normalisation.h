// The quantities the PLUMEX results are normalised with: the source
// strength Q and the normalised reproducibility, and the console warnings
// for normalisations that cannot give finite values.
#pragma once

#include "plumex/run/cc_description.h"
#include "plumex/run/cc_series.h"
#include "plumex/run/cc_settings.h"

enum class ResultKind { plume, puff };

// l/h to m^3/s: 1 / 3600000.
constexpr double litre_per_hour = 2.7777777777777776e-07;

// Q in m^3/s: the calibrated source flow, corrected from 273.15 K and
// 101325 Pa to the tunnel air (PRESS_ in hPa).
double source_strength(const CcSettings& settings, const CcDescription& description,
                       const CcSeries& series);

// REPRO_ normalised, or repro_not_given when REPRO_ is exactly that value:
// plume L^2 (REPRO_ U_ref) / Q / 1e6, puff L^3 REPRO_ / V / 1e6 (`volume`
// V, puff only).
double normalised_reproducibility(const CcSettings& settings, ResultKind kind,
                                  double reference_velocity, double strength, double volume);

// One console line for each normalisation that cannot give finite values:
// no reference length (REFLTH 0), a source strength of 0 and, for puffs, a
// release volume of 0 (`volume` is ignored for plumes).
void print_normalisation_warnings(const CcSettings& settings, ResultKind kind, double strength,
                                  double volume);
