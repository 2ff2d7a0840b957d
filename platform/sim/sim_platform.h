// The simulated backend: the host backend's drives and files, plus knobs
// that tests turn.  Tests link platform_sim instead of platform_host.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/host_platform.h"

namespace sim {

// The answer get_disk_free_space gives for a drive ('C' = C:), as DOS
// would give it.  Without one, a drive answers from the host file system
// as the host backend does.  An unmapped drive stays invalid either way.
void set_free_space(char letter, uint16_t sectors_per_cluster, uint16_t free_clusters,
                    uint16_t bytes_per_sector);
void clear_free_space();

// Makes obtain_block fail once more than budget bytes are held at a time
// (counting every block obtained and not yet released); no limit by
// default.
void set_memory_budget(uint32_t budget);
void clear_memory_budget();

// Everything print_char has written since the last call.
std::string take_console_output();

// Back to a fresh state: drives unmapped, knobs cleared, console emptied,
// screen blank.  Also: C: current, every open handle closed; blocks still
// held stay valid but no longer count against a budget.
void reset();

}  // namespace sim
