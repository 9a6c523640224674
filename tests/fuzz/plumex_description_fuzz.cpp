// Fuzzes "logbook-info_cc.txt": the input bytes are the description file.
// Every entry the reader leaves must be one terminated word without control
// characters, and the numbers derived from it must agree with their texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "plumex/run/cc_description.h"
#include "tests/fuzz/fuzz_support.h"

// One terminated word as the reader leaves it: no tab or line end, and no
// control character (those are held as blanks, the only blanks a word has).
static bool is_clean_word(const char* text) {
  if (!is_terminated(text, description_word_capacity + 1)) return false;
  for (; *text != '\0'; ++text)
    if (static_cast<unsigned char>(*text) < ' ' || *text == 127) return false;
  return true;
}

static void run_input(const std::uint8_t* data, std::size_t size) {
  // The record holds 13 words of 5000 bytes: on the heap, filled with a
  // pattern, so that a field the reader forgets shows up.
  static std::unique_ptr<CcDescription> description = std::make_unique<CcDescription>();
  std::memset(description.get(), 0x55, sizeof *description);
  std::string path = write_fuzz_file(description_file_name, data, size);
  try {
    read_description_file(path.c_str(), *description);
  } catch (const FuzzRefusal&) {
    return;
  }
  const char* words[] = {
      description->main_project,    description->sub_project,    description->wind_tunnel,
      description->meas_type,       description->wind_direction, description->released_gas,
      description->gas_factor_text, description->release_mode,   description->source_name,
      description->release_x,       description->release_y,      description->release_z};
  for (const char* word : words)
    fuzz_require(is_clean_word(word), "an entry is not one word without control characters");
  fuzz_require(description->wind_direction_deg == description->wind_direction_tenths / 10.0,
               "wind direction in degrees differs from its tenths");
  (void)release_mode_of(*description);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return run_fuzz_input(run_input, data, size);
}
