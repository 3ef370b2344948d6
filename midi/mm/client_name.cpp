/*
 * Picks the client name afresh from the environment on each call, caching nothing.
 */
#include "midi/mm/client_name.h"

#include <cstdlib>

namespace tamrisk::mm {

std::string DefaultClientName() {
    const char* name = std::getenv("TAMRISK_CLIENT_NAME");
    return name != nullptr && *name != '\0' ? name : "tamrisk-flash";
}

}  // namespace tamrisk::mm
