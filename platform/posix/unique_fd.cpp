// unique_fd.cpp - closes the descriptors that UniqueFd owns.
#include "platform/unique_fd.h"

#include <unistd.h>

namespace platform {

void close_fd(int fd) noexcept { ::close(fd); }

}  // namespace platform
