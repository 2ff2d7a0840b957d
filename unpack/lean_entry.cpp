// INSTALL.EXE's extraction: the lean path, called directly.
#include "unpack/entry_extraction.h"
#include "unpack/lean_decoder.h"

// Extracts one entry through a template whose decoder is fixed at compile time.
ExtractOutcome extract_entry(FileHandle archive, const char* target_path, uint32_t packed_size, uint32_t original_size,
                             const ExtractProgress* progress) {
    // LeanPath works on one static decoder state, so extractions must not overlap.
    return extract_entry_with<LeanPath>(archive, target_path, packed_size, original_size, progress);
}
