// The user's home folder.
#include "engine/home.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace emb {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* entry = ::getpwuid(::getuid());
  // A null entry means no account for this uid or a failed lookup; both give the empty string.
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

}  // namespace emb
