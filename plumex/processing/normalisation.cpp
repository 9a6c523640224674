/*
 * Computes the source strength Q and the normalised reproducibility that PLUMEX results are scaled
 * with, and warns about normalisations that cannot give finite values. The plume and puff writers
 * call all three with the same settings before they write their headers.
 */
#include "plumex/processing/normalisation.h"

#include <cmath>
#include <cstdio>

#include "plumex/run/console.h"

double source_strength(const CcSettings& settings, const CcDescription& description,
                       const CcSeries& series) {
  // The last factor corrects the flow from 273.15 K and 101325 Pa to the tunnel air: TEMP__ 20 and
  // PRESS_ 1013.25 hPa give 293.15 / 273.15, about 1.0732.
  return (series.source_flow_mean * settings.COEF_A + settings.COEF_B) *
         (description.gas_factor * litre_per_hour) *
         ((settings.TEMP__ + 273.15) * 101325.0 / (273.15 * (settings.PRESS_ * 100.0)));
}

double normalised_reproducibility(const CcSettings& settings, ResultKind kind,
                                  double reference_velocity, double strength, double volume) {
  // The sentinel passes through unscaled, so the writers can still recognise it.
  if (settings.REPRO_ == repro_not_given) return repro_not_given;
  double length = settings.REFLTH;
  if (kind == ResultKind::plume)
    return std::pow(length, 2.0) * (settings.REPRO_ * reference_velocity) / strength / 1.0e6;
  // A puff volume of 0 makes this quotient not finite; print_normalisation_warnings reports that
  // case.
  return std::pow(length, 3.0) * settings.REPRO_ / volume / 1.0e6;
}

void print_normalisation_warnings(const CcSettings& settings, ResultKind kind, double strength,
                                  double volume) {
  // The console lines are those of earlier versions; the same warnings go
  // to standard error (and the summary) as well.
  if (settings.REFLTH == 0.0) {
    // The same text goes to the console and, through print_warning, to the warning channel as
    // well.
    std::printf(
        " warning: no reference length REFLTH given: the normalised times are not finite"
        " and are written as 999.99!\n\n");
    print_warning(
        "no reference length REFLTH given: the normalised times are not finite and are "
        "written as 999.99");
  }
  if (strength == 0.0) {
    std::printf(
        " warning: the source strength is 0 l/h (COEF_A, COEF_B): the normalised concentrations"
        " are not finite and are written as 999.99!\n\n");
    print_warning(
        "the source strength is 0 l/h (COEF_A, COEF_B): the normalised concentrations are not "
        "finite and are written as 999.99");
  } else if (kind == ResultKind::puff && volume == 0.0) {
    std::printf(
        " warning: the released volume per puff is 0 m^3: the normalised concentrations"
        " are not finite and are written as 999.99!\n\n");
    print_warning(
        "the released volume per puff is 0 m^3: the normalised concentrations are not finite "
        "and are written as 999.99");
  }
}
