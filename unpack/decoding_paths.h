// The host's decoding paths, which give the same bytes, CRC, reads and
// verdict on every stream: the plain one (block_decoder.h), the reference;
// the lean one (lean_decoder.h), INSTALL.EXE's, which calls it directly
// (lean_entry.cpp); and the fast one (fast_decoder.h), which extract_entry
// takes on the host.  The tests and the benchmarks name the path they
// hold against the others.  Only the host build compiles this.
#pragma once

#include <stdint.h>

#include "unpack/extract.h"

enum class DecoderPath : uint8_t { plain, lean, fast };

// extract_entry on the path given.
ExtractOutcome extract_entry_on(DecoderPath path, FileHandle archive, const char* target_path, uint32_t packed_size,
                                uint32_t original_size, const ExtractProgress* progress);

// The lean path's position in the current stream: the stream bits it has
// consumed, where the plain reader would stand.  Its own verdict on the
// stream is made of it, so lean_decoder.cpp defines it; INSTALL.EXE has no
// other use for it.
uint32_t lean_bits_consumed();
