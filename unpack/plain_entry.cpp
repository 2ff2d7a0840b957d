// The extraction of INSTPLN.EXE, the DOS program built with the plain path
// in place of the lean one, for the DOSBox decoding benchmark.
#include "unpack/block_decoder.h"
#include "unpack/entry_extraction.h"

ExtractOutcome extract_entry(FileHandle archive, const char* target_path, uint32_t packed_size, uint32_t original_size,
                             const ExtractProgress* progress) {
    return extract_entry_with<PlainPath>(archive, target_path, packed_size, original_size, progress);
}
