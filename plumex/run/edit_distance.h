// How far apart two short texts are, for the suggestions of the diagnostics
// ("did you mean ...?").
#pragma once

#include <string_view>

// The number of single-character insertions, deletions, substitutions and
// swaps of two neighbours that turn `a` into `b` (optimal string alignment
// distance); letters are compared without case.
int edit_distance(std::string_view a, std::string_view b);
