#pragma once

#include <string>

namespace sim {

// One program at a time on a unit, as the real driver allows: an exclusive
// lock on a file in the unit's folder, held from SI_Open to SI_Close. The
// system drops it when the process ends, however it ends.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { release(); }

  // False when another program (or another open in this one) holds it.
  bool take(const std::string& path);
  void release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace sim
