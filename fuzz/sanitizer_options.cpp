// AddressSanitizer's defaults for the fuzz targets (ASAN_OPTIONS still
// overrides them). Freed blocks wait in a quarantine before reuse, so that a
// use after free lands on poisoned memory; by default it holds 256 MB, and a
// long run fills it with the blocks each input frees, which is nearly all
// of a target's resident memory. Each input frees well under a megabyte, so
// 32 MB still holds every block long after the input that freed it ends.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=32";
}
