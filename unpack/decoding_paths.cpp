/*
 * Binds the shared extraction steps to the three host decoders: a constant table indexed by
 * DecoderPath picks one at run time, while the ordinary entry point is fixed to the fast one at
 * compile time.
 */
#include "unpack/decoding_paths.h"

#include "unpack/block_decoder.h"
#include "unpack/entry_extraction.h"
#include "unpack/fast_decoder.h"
#include "unpack/lean_decoder.h"

namespace {

using Extraction = ExtractOutcome (*)(FileHandle, const char*, uint32_t, uint32_t, const ExtractProgress*);

// By DecoderPath.
constexpr Extraction extractions[] = {
    extract_entry_with<PlainPath>,
    extract_entry_with<LeanPath>,
    extract_entry_with<FastPath>,
};

}  // namespace

ExtractOutcome extract_entry_on(DecoderPath path, FileHandle archive, const char* target_path, uint32_t packed_size,
                                uint32_t original_size, const ExtractProgress* progress) {
    // The index is not range-checked, so the table must keep the enumerators' order: plain 0, lean
    // 1, fast 2.
    return extractions[static_cast<uint8_t>(path)](archive, target_path, packed_size, original_size, progress);
}

ExtractOutcome extract_entry(FileHandle archive, const char* target_path, uint32_t packed_size, uint32_t original_size,
                             const ExtractProgress* progress) {
    return extract_entry_with<FastPath>(archive, target_path, packed_size, original_size, progress);
}
