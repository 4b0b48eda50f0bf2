// GCC instruments with -fsanitize-coverage=trace-pc: a call to __sanitizer_cov_trace_pc on every edge, and no
// counters or PC tables of its own. libFuzzer learns coverage from inline 8-bit counters, so this file gives it one
// fixed table and turns each call into a bump of one counter, chosen by a hash of the calling address and of the
// previous one (an edge, not just a block). Nothing in here may be instrumented, or every hook would call itself.
#include <cstddef>
#include <cstdint>

#define TESSALINE_NOT_INSTRUMENTED __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined")))

namespace {

constexpr std::size_t slot_count = std::size_t{1} << 16;

alignas(64) std::uint8_t counters[slot_count];

// libFuzzer's table of (pc, flags) pairs, one per counter; the "pc" is only the slot's number.
struct PcEntry {
  std::uintptr_t pc;
  std::uintptr_t flags;
};
PcEntry pc_table[slot_count];

__attribute__((tls_model("initial-exec"))) thread_local std::uintptr_t previous_location = 0;

TESSALINE_NOT_INSTRUMENTED std::uintptr_t scramble(std::uintptr_t pc) {
  return static_cast<std::uintptr_t>((static_cast<std::uint64_t>(pc) * 0x9E3779B97F4A7C15ull) >> 40);
}

} // namespace

extern "C" {

void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);

TESSALINE_NOT_INSTRUMENTED void __sanitizer_cov_trace_pc() {
  const std::uintptr_t location = scramble(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
  ++counters[(location ^ previous_location) & (slot_count - 1)];
  previous_location = location >> 1;
}

// GCC compares floating-point values through these; libFuzzer has no use for them.
TESSALINE_NOT_INSTRUMENTED void __sanitizer_cov_trace_cmpf(float, float) {}
TESSALINE_NOT_INSTRUMENTED void __sanitizer_cov_trace_cmpd(double, double) {}

} // extern "C"

namespace {

struct Registration {
  TESSALINE_NOT_INSTRUMENTED Registration() {
    for (std::size_t slot = 0; slot < slot_count; ++slot)
      pc_table[slot] = PcEntry{slot + 1, 0};
    __sanitizer_cov_8bit_counters_init(counters, counters + slot_count);
    __sanitizer_cov_pcs_init(&pc_table[0].pc, &pc_table[0].pc + 2 * slot_count);
  }
};

// Runs before main, so libFuzzer sees the table when it starts.
const Registration registration;

} // namespace
