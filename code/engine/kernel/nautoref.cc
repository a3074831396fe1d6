/*
 * Reports the owner and path of an unresolved reference, then ends the program.
 */
#include "kernel/nautoref.h"

#include <cstdlib>

void nAutoRefBase::nullAccess() const {
    std::string line = "Null pointer access from: '" + owner + "' object '" + path + "' not found.\n";
    n_fatal_puts(line.c_str());
    n_error_at("nautoref", __LINE__, "null reference");
}
