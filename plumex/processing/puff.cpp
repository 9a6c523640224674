/*
 * Evaluates a puff series in a fixed order that evaluate_puffs keeps. Releases are extracted and
 * checked, and the leading samples of each release give an offset. The samples, minus the offset,
 * are averaged in blocks, and the block sum of each release gives a dosage that is compared with
 * THRHLD. The normalised blocks are then written as one zone per release. Each step fills
 * PuffEvaluation arrays that the next step reads, and first_block with block_count index the flat
 * block arrays by release.
 */
#include "plumex/processing/puff.h"

#include <cmath>
#include <cstdio>

#include "plumex/processing/normalisation.h"
#include "plumex/processing/result_file.h"
#include "plumex/run/run_summary.h"

void correct_release_offset(const CcSettings& settings, const CcSeries& series,
                            const ReleaseSet& releases, PuffEvaluation& puffs) {
  int count = releases.release_count;
  double dt = releases.time_step;
  puffs.offset = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(count));
  puffs.cut_window_count = 0;
  double offset_sum = 0.0;
  for (int r = 0; r < count; ++r) {
    const double* effective = series.effective.get() + releases.first[r];
    double sum = 0.0;
    int m = 0;
    // At least one sample is always summed, and the window grows while m * dt stays within T_OFFS:
    // with dt 0.5 s and T_OFFS 2.0 s, m reaches 5 before 2.5 exceeds the limit, so five samples
    // are averaged.
    while (true) {
      sum += effective[m];
      ++m;
      if (!(m * dt <= settings.T_OFFS)) break;
      // A release shorter than the window stops at its last sample and is counted, so the warning
      // below can report how many were cut.
      if (m == releases.length[r]) {
        ++puffs.cut_window_count;
        break;
      }
    }
    puffs.offset[r] = sum / m;
    offset_sum += puffs.offset[r];
  }
  // The common offset is the plain mean of the per-release offsets, so each release weighs the
  // same whatever its length.
  puffs.common_offset = offset_sum / count;
  if (puffs.cut_window_count > 0)
    std::printf(
        " offset window (T_OFFS %5.3lf s) longer than %i of %i releases: cut at the release "
        "end!\n\n",
        settings.T_OFFS, puffs.cut_window_count, count);
  std::printf(" offset: %5.1lf ppmv\n\n", puffs.common_offset);
}

void average_release_blocks(const CcSettings& settings, const CcSeries& series,
                            const ReleaseSet& releases, PuffEvaluation& puffs) {
  int count = releases.release_count;
  int size = settings.BLCKSZ;
  puffs.first_block = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(count));
  puffs.block_count = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(count));
  int total = 0;
  for (int r = 0; r < count; ++r) {
    puffs.first_block[r] = total;
    // Integer division drops the trailing samples: a release of 1000 samples with BLCKSZ 64 gives
    // 15 blocks and leaves 40 samples unused.
    puffs.block_count[r] = releases.length[r] / size;
    total += puffs.block_count[r];
  }
  puffs.time = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(total));
  puffs.concentration = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(total));
  for (int r = 0; r < count; ++r) {
    // The clock restarts for each release and runs on across its blocks, so with size 4 and dt 0.5
    // s the first block averages 0, 0.5, 1 and 1.5, giving 0.75 s.
    double release_time = 0.0;  // T_int of sample i: 0 at the trigger, then + dt per sample
    for (int b = 0; b < puffs.block_count[r]; ++b) {
      int start = releases.first[r] + b * size;
      double time_sum = 0.0;
      double concentration_sum = 0.0;
      for (int i = start; i < start + size; ++i) {
        time_sum += release_time;
        release_time = release_time + releases.time_step;
        // Every release subtracts the same common offset, not its own offset.
        concentration_sum += series.effective[i] - puffs.common_offset;
      }
      puffs.time[puffs.first_block[r] + b] = time_sum / size;
      puffs.concentration[puffs.first_block[r] + b] = concentration_sum / size;
    }
  }
  std::printf(" releases block-averaged!\n\n");
}

void detect_puffs(const CcSettings& settings, const ReleaseSet& releases, PuffEvaluation& puffs) {
  int count = releases.release_count;
  double block_duration = releases.time_step * settings.BLCKSZ;
  puffs.dosage = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(count));
  puffs.quality = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(count));
  puffs.detected_count = 0;
  for (int r = 0; r < count; ++r) {
    double sum = 0.0;
    const double* blocks = puffs.concentration.get() + puffs.first_block[r];
    for (int b = 0; b < puffs.block_count[r]; ++b) sum += blocks[b];
    // The dosage is the block means summed times the block duration: blocks of 0.1 s whose means
    // sum to 500 ppmv give 50 ppmvs.
    puffs.dosage[r] = block_duration * sum;
    bool is_detected = puffs.dosage[r] >= settings.THRHLD;
    // Quality 0 marks a detected puff and 1 an undetected one; write_puff_result puts this flag in
    // the zone title.
    puffs.quality[r] = is_detected ? 0 : 1;
    if (is_detected) ++puffs.detected_count;
  }
  std::printf(" %i puffs detected (out of %i releases)!   (threshold: %5.1lf ppmvs)\n",
              puffs.detected_count, count, settings.THRHLD);
}

void write_puff_result(const CcSettings& settings, const CcDescription& description,
                       const CcSeries& series, const ReleaseSet& releases,
                       const PuffEvaluation& puffs) {
  double strength = source_strength(settings, description, series);
  // The released volume per puff is the source strength times the mean release duration.
  double volume = strength * releases.duration_mean;
  double reproducibility = normalised_reproducibility(settings, ResultKind::puff,
                                                      series.reference_velocity, strength, volume);
  print_normalisation_warnings(settings, ResultKind::puff, strength, volume);
  CcResultFile file;
  open_result_file(file, settings, description);
  PuffSummary summary{releases.duration_mean, releases.release_count, puffs.detected_count};
  write_header(file, ResultKind::puff, settings, description, series, strength, reproducibility,
               &summary);

  double length = settings.REFLTH;
  double length_cubed = std::pow(length, 3.0);
  double reference_velocity = series.reference_velocity;
  for (int r = 0; r < releases.release_count; ++r) {
    int quality = puffs.quality[r];
    // Every release gets a zone, detected or not, numbered from 0 and carrying its quality flag.
    std::fprintf(file.handle, "ZONE T=\"puff-release %i  quality-flag: %i\"\n", r, quality);
    for (int b = puffs.first_block[r]; b < puffs.first_block[r] + puffs.block_count[r]; ++b) {
      // Blocks whose mean time is before T_NDLE are skipped, and the negated test skips a NaN time
      // as well.
      if (!(puffs.time[b] >= settings.T_NDLE)) continue;
      double time = (puffs.time[b] - settings.T_NDLE) * reference_velocity / length;
      double concentration = length_cubed * puffs.concentration[b] / volume / 1.0e6;
      write_puff_row(file, time, concentration, quality);
    }
  }
  close_result_file(file);
}

void evaluate_puffs(const CcSettings& settings, const CcDescription& description,
                    const CcSeries& series) {
  RunSummary& summary = run_summary();
  ReleaseSet releases;
  extract_releases(settings, series, releases);
  // A negative release count is recorded as 0 in the run summary.
  summary.release_count = releases.release_count > 0 ? releases.release_count : 0;
  check_releases(settings, releases);
  measure_release_durations(series, releases);
  PuffEvaluation puffs;
  correct_release_offset(settings, series, releases, puffs);
  average_release_blocks(settings, series, releases, puffs);
  detect_puffs(settings, releases, puffs);
  summary.detected_count = puffs.detected_count;
  write_puff_result(settings, description, series, releases, puffs);
}
