// What the benchmarks of the whole spectrum step share: the records of one
// series (U of a UV pair at 1000 Hz, u_ref 5 m/s, z 100 mm) and a temporary
// measurement directory with its SPEC folder, current while it lives.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ldastat/spectral/power_spectrum.h"

struct SpectrumStepRecords {
  RunSettings settings;
  MeasurementInfo info{};
  SeriesResults results{};
};

// Records for the spectrum of `series_samples` samples that the caller has
// put into buffers.resampled[2]; fft_nn is N (0: the default).
inline void set_spectrum_step_records(SeriesBuffers& buffers, int series_samples, int N,
                                      SpectrumStepRecords& records) {
  buffers.resampled_count = series_samples;
  std::snprintf(buffers.series_nbr, sizeof buffers.series_nbr, "01");
  std::snprintf(buffers.pos_z, sizeof buffers.pos_z, "100.0");
  set_default_settings(records.settings);
  set_measurement_name(records.settings, "bench_run001");
  records.settings.rfn_op = 1;
  if (N != 0) records.settings.fft_nn = N;
  std::snprintf(records.info.component_1, sizeof records.info.component_1, "U");
  std::snprintf(records.info.component_2, sizeof records.info.component_2, "V");
  std::snprintf(records.info.wind_tunnel, sizeof records.info.wind_tunnel, "K");
  start_series_results(records.results, 1, 0);
  records.results.u_prandtl = 5.0f;
  records.results.u_ref = 5.0f;
  records.results.rate = DataRate{1000.0f, 0.001f};
  records.results.moments.mean[0] = 5.0f;
  records.results.Lux = 0.2f;
}

// A directory NAME_<pid> with a SPEC folder in the temporary directory, the
// current directory until it is removed again.
struct BenchDirectory {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::path directory;

  explicit BenchDirectory(const std::string& name)
      : directory(std::filesystem::temp_directory_path() /
                  (name + "_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(directory / "SPEC");
    std::filesystem::current_path(directory);
  }
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;
  ~BenchDirectory() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
  }
};
