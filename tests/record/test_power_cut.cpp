// The service record through a power cut at any write of a run of
// operations: it opens again, is whole, and holds every row whose operation
// had reported its result.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/record/service_record.h"
#include "support/sim_unit.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// The disk as a power cut leaves it. A VFS wrapped around the default one
// passes every call on, and keeps for each file, until the file is synced,
// the bytes its writes replaced and its size at the last sync. At the chosen
// write the cut comes: that write and every one not yet synced are undone
// (the bytes put back, the size set again), and every later call fails, as
// nothing more reaches the disk of a computer whose power is gone.
struct Unsynced {
  sqlite3_int64 synced_size = 0;
  std::vector<std::pair<sqlite3_int64, std::string>> replaced;  // offset, the bytes before
};

struct Disk {
  sqlite3_vfs* real = nullptr;
  long long writes = 0;  // xWrite calls so far
  long long cut_at = 0;  // the write the power goes at; 0: never
  bool cut = false;
  std::map<std::string, Unsynced> files;
};
Disk disk;

struct ShimFile {
  sqlite3_file base;
  char path[1024];
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* f) {
  return reinterpret_cast<ShimFile*>(f)->real;
}

// Puts back what the writes since each file's last sync changed.
void power_cut() {
  disk.cut = true;
  for (auto& [path, unsynced] : disk.files) {
    if (!fs::exists(path)) continue;
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      for (auto it = unsynced.replaced.rbegin(); it != unsynced.replaced.rend(); ++it) {
        file.seekp(it->first);
        file.write(it->second.data(), static_cast<std::streamsize>(it->second.size()));
      }
    }
    fs::resize_file(path, static_cast<std::uintmax_t>(unsynced.synced_size));
  }
  disk.files.clear();
}

// Before `f` changes from `offset` on: the bytes there, kept once for each
// change until the next sync.
int keep_before_change(sqlite3_file* f, sqlite3_int64 offset, sqlite3_int64 length) {
  const ShimFile* shim = reinterpret_cast<ShimFile*>(f);
  if (!*shim->path) return SQLITE_OK;  // a temporary file, no part of the record
  sqlite3_int64 size = 0;
  if (int rc = real_of(f)->pMethods->xFileSize(real_of(f), &size); rc != SQLITE_OK) return rc;
  auto [it, added] = disk.files.try_emplace(shim->path);
  if (added) it->second.synced_size = size;
  const sqlite3_int64 end = std::min(size, offset + length);
  if (end <= offset) return SQLITE_OK;
  std::string before(static_cast<std::size_t>(end - offset), '\0');
  const int rc = real_of(f)->pMethods->xRead(real_of(f), before.data(),
                                             static_cast<int>(end - offset), offset);
  if (rc != SQLITE_OK) return rc;
  it->second.replaced.emplace_back(offset, std::move(before));
  return SQLITE_OK;
}

int shim_close(sqlite3_file* f) {
  return real_of(f)->pMethods->xClose(real_of(f));
}
int shim_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  if (disk.cut) return SQLITE_IOERR_READ;
  return real_of(f)->pMethods->xRead(real_of(f), buffer, amount, offset);
}
int shim_write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
  if (disk.cut) return SQLITE_IOERR_WRITE;
  if (++disk.writes == disk.cut_at) {
    power_cut();
    return SQLITE_IOERR_WRITE;
  }
  if (int rc = keep_before_change(f, offset, amount); rc != SQLITE_OK) return rc;
  return real_of(f)->pMethods->xWrite(real_of(f), buffer, amount, offset);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (disk.cut) return SQLITE_IOERR_TRUNCATE;
  if (int rc = keep_before_change(f, size, INT64_MAX / 2); rc != SQLITE_OK) return rc;
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
// The model's disk keeps a synced file's bytes: the real flush would add
// only time.
int shim_sync(sqlite3_file* f, int) {
  if (disk.cut) return SQLITE_IOERR_FSYNC;
  disk.files.erase(reinterpret_cast<ShimFile*>(f)->path);
  return SQLITE_OK;
}
int shim_file_size(sqlite3_file* f, sqlite3_int64* size) {
  if (disk.cut) return SQLITE_IOERR_FSTAT;
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int shim_lock(sqlite3_file* f, int level) {
  if (disk.cut) return SQLITE_IOERR_LOCK;
  return real_of(f)->pMethods->xLock(real_of(f), level);
}
int shim_unlock(sqlite3_file* f, int level) {
  return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int shim_check_reserved_lock(sqlite3_file* f, int* out) {
  if (disk.cut) return SQLITE_IOERR_CHECKRESERVEDLOCK;
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int shim_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int shim_sector_size(sqlite3_file* f) {
  return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int shim_device_characteristics(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
// The WAL index in shared memory is no part of the disk: SQLite builds it
// again from the WAL after the cut.
int shim_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  if (disk.cut) return SQLITE_IOERR_SHMMAP;
  return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
}
int shim_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void shim_shm_barrier(sqlite3_file* f) {
  real_of(f)->pMethods->xShmBarrier(real_of(f));
}
int shim_shm_unmap(sqlite3_file* f, int delete_flag) {
  return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
}

// Version 2: without memory-mapped reads, so every byte read comes through.
const sqlite3_io_methods kShimMethods = {
    2,
    shim_close,
    shim_read,
    shim_write,
    shim_truncate,
    shim_sync,
    shim_file_size,
    shim_lock,
    shim_unlock,
    shim_check_reserved_lock,
    shim_file_control,
    shim_sector_size,
    shim_device_characteristics,
    shim_shm_map,
    shim_shm_lock,
    shim_shm_barrier,
    shim_shm_unmap,
    nullptr,
    nullptr,
};

int shim_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  ShimFile* shim = reinterpret_cast<ShimFile*>(f);
  shim->base.pMethods = nullptr;
  if (disk.cut) return SQLITE_CANTOPEN;
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  std::memset(shim->path, 0, sizeof shim->path);
  if (name) std::strncpy(shim->path, name, sizeof shim->path - 1);
  const int rc = disk.real->xOpen(disk.real, name, shim->real, flags, out_flags);
  if (shim->real->pMethods) shim->base.pMethods = &kShimMethods;
  return rc;
}
int shim_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (disk.cut) return SQLITE_IOERR_DELETE;
  disk.files.erase(name);
  return disk.real->xDelete(disk.real, name, sync_dir);
}
int shim_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  if (disk.cut) return SQLITE_IOERR_ACCESS;
  return disk.real->xAccess(disk.real, name, flags, out);
}
int shim_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return disk.real->xFullPathname(disk.real, name, size, out);
}
void* shim_dl_open(sqlite3_vfs*, const char* name) {
  return disk.real->xDlOpen(disk.real, name);
}
void shim_dl_error(sqlite3_vfs*, int size, char* out) {
  disk.real->xDlError(disk.real, size, out);
}
void (*shim_dl_sym(sqlite3_vfs*, void* library, const char* symbol))(void) {
  return disk.real->xDlSym(disk.real, library, symbol);
}
void shim_dl_close(sqlite3_vfs*, void* library) {
  disk.real->xDlClose(disk.real, library);
}
int shim_randomness(sqlite3_vfs*, int size, char* out) {
  return disk.real->xRandomness(disk.real, size, out);
}
int shim_sleep(sqlite3_vfs*, int us) {
  return disk.real->xSleep(disk.real, us);
}
int shim_current_time(sqlite3_vfs*, double* out) {
  return disk.real->xCurrentTime(disk.real, out);
}
int shim_get_last_error(sqlite3_vfs*, int size, char* out) {
  return disk.real->xGetLastError(disk.real, size, out);
}
int shim_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return disk.real->xCurrentTimeInt64(disk.real, out);
}

// The shim as the default VFS while it lives.
class PowerCutDisk {
 public:
  PowerCutDisk() {
    disk = Disk{};
    disk.real = sqlite3_vfs_find(nullptr);
    vfs_.iVersion = 2;
    vfs_.szOsFile = static_cast<int>(sizeof(ShimFile)) + disk.real->szOsFile;
    vfs_.mxPathname = std::min(disk.real->mxPathname, 1000);
    vfs_.zName = "power-cut";
    vfs_.xOpen = shim_open;
    vfs_.xDelete = shim_delete;
    vfs_.xAccess = shim_access;
    vfs_.xFullPathname = shim_full_pathname;
    vfs_.xDlOpen = shim_dl_open;
    vfs_.xDlError = shim_dl_error;
    vfs_.xDlSym = shim_dl_sym;
    vfs_.xDlClose = shim_dl_close;
    vfs_.xRandomness = shim_randomness;
    vfs_.xSleep = shim_sleep;
    vfs_.xCurrentTime = shim_current_time;
    vfs_.xGetLastError = shim_get_last_error;
    vfs_.xCurrentTimeInt64 = shim_current_time_int64;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~PowerCutDisk() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(disk.real, 1);
  }
  // The next run: the power goes at write `cut_at` (0: never).
  void arm(long long cut_at) {
    sqlite3_vfs* real = disk.real;
    disk = Disk{};
    disk.real = real;
    disk.cut_at = cut_at;
  }

 private:
  sqlite3_vfs vfs_{};
};

constexpr int kOperations = 40;

// A run of operations as vantrelctl's runs make them, some opening the
// record afresh: each row added as its operation starts, completed as it
// ends. Returns the rows whose operations reported their result.
std::vector<RecordRow> run_operations(const fs::path& dir) {
  std::vector<RecordRow> reported;
  std::unique_ptr<ServiceRecord> store;
  std::string error;
  for (int i = 0; i < kOperations; ++i) {
    if (i % 4 == 0) {
      store.reset();
      store = open_service_record(dir, error);
      if (!store) break;
    }
    RecordRow row;
    row.time_utc = "2026-12-17T10:00:00.000Z";
    row.serial_number = "MRZ3-" + std::to_string(i % 3);
    row.operation = RecordOperation::constants_load;
    row.result = RecordResult::started;
    row.file_name = "f" + std::to_string(i) + ".cst";
    if (!store->add(row, error)) break;
    row.result = RecordResult::done;
    row.message = "operation " + std::to_string(i);
    // Logs of one to several pages, so that rows overflow and the WAL is
    // moved into the database now and then.
    row.log_text.assign(static_cast<std::size_t>(1000 + (i * 2753) % 9000),
                        static_cast<char>('a' + i % 26));
    if (!store->complete(row, error)) break;
    reported.push_back(row);
  }
  return reported;
}

std::string integrity(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW)
      result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return result;
}

}  // namespace

TEST(PowerCut, EveryReportedRowSurvivesACutAtAnyWrite) {
  test::TempDir tmp;
  PowerCutDisk cut_disk;
  cut_disk.arm(0);
  ASSERT_EQ(run_operations(tmp / "whole").size(), static_cast<std::size_t>(kOperations));
  const long long writes = disk.writes;
  // At least 1,000 cut points, spread evenly over every write of the run.
  const long long points = std::min(writes, 1100LL);
  ASSERT_GE(points, 1000) << writes << " writes";
  int failures = 0;
  for (long long p = 1; p <= points && failures < 5; ++p) {
    const long long at = p * writes / points;
    const fs::path dir = tmp / ("cut" + std::to_string(at));
    cut_disk.arm(at);
    const std::vector<RecordRow> reported = run_operations(dir);
    EXPECT_TRUE(disk.cut) << "write " << at;
    cut_disk.arm(0);  // the power back
    const std::string check = integrity(dir / kDatabaseFileName);
    std::string error;
    auto store = open_service_record(dir, error);
    std::vector<RecordRow> rows;
    if (!store || !store->query(RecordQuery{}, rows, error) || check != "ok") {
      ADD_FAILURE() << "cut at write " << at << ": " << check << " " << error;
      ++failures;
      continue;
    }
    for (const RecordRow& want : reported) {
      const auto got = std::find_if(rows.begin(), rows.end(),
                                    [&](const RecordRow& r) { return r.id == want.id; });
      const bool kept = got != rows.end() && got->result == RecordResult::done &&
                        got->message == want.message && got->log_text == want.log_text;
      if (!kept) {
        ADD_FAILURE() << "cut at write " << at << " of " << writes << ": the row of "
                      << want.message << " is " << (got == rows.end() ? "gone" : "changed");
        ++failures;
        break;
      }
    }
    store.reset();
    fs::remove_all(dir);
  }
}
