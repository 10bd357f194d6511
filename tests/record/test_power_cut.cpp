// The service record through a power cut at any call that changes the disk
// during a run of operations in a record the released version made: it opens
// again, is whole, keeps the released rows, holds every row whose operation
// had reported its result and the row of the operation that was cut, and
// marks no row sent that was not.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/record/service_record.h"
#include "support/sim_unit.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// The disk as a power cut leaves it. A VFS wrapped around the default one
// passes every call on, and keeps for each file, until the file is synced,
// what each write and truncation since the last sync changed. The cut comes
// at a chosen call among the writes, truncations, syncs and deletions: that
// call never happens, and of every change not yet synced the disk may have
// kept all, none, or only the first sectors (a torn write), each change on
// its own, as a drive that reorders and loses its cache does. Every later
// call fails, as nothing more reaches the disk of a computer whose power is
// gone. SQLite's own promise is exactly that much: what was synced stays.
struct Change {
  bool truncation = false;
  sqlite3_int64 offset = 0;  // where a write began; a truncation's new size
  std::string before;        // the bytes it replaced from `offset` on
  std::string after;         // what a write wrote
};

struct Unsynced {
  sqlite3_int64 synced_size = 0;
  std::vector<Change> changes;  // oldest first
};

struct Disk {
  sqlite3_vfs* real = nullptr;
  long long calls = 0;   // writes, truncations, syncs and deletions so far
  long long cut_at = 0;  // the call the power goes at; 0: never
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

void put(std::string& bytes, sqlite3_int64 offset, std::string_view part) {
  const auto at = static_cast<std::size_t>(offset);
  if (bytes.size() < at + part.size()) bytes.resize(at + part.size(), '\0');
  bytes.replace(at, part.size(), part);
}

// What reached the disk of each file: the file as it was at its last sync,
// then each unsynced change that the drive kept, wholly or in part, chosen
// afresh for each cut from the cut's own number so that a failure repeats.
void power_cut() {
  disk.cut = true;
  std::mt19937 chance(static_cast<std::mt19937::result_type>(disk.cut_at));
  for (auto& [path, unsynced] : disk.files) {
    if (!fs::exists(path)) continue;
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (auto it = unsynced.changes.rbegin(); it != unsynced.changes.rend(); ++it)
      put(bytes, it->offset, it->before);
    bytes.resize(static_cast<std::size_t>(unsynced.synced_size), '\0');
    for (const Change& change : unsynced.changes) {
      const unsigned fate = chance() % 3;  // 0 lost, 1 kept, 2 torn
      if (fate == 0) continue;
      if (change.truncation) {
        bytes.resize(static_cast<std::size_t>(change.offset), '\0');
        continue;
      }
      std::size_t kept = change.after.size();
      if (fate == 2) kept = std::min(kept, std::size_t{512} * (chance() % (kept / 512 + 1)));
      if (kept > 0) put(bytes, change.offset, std::string_view(change.after).substr(0, kept));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  disk.files.clear();
}

// Counts a call that changes the disk; true when the power goes at it.
bool power_goes() {
  if (++disk.calls != disk.cut_at) return false;
  power_cut();
  return true;
}

// Before `f` changes from `offset` on: the bytes there, kept with the change
// until the next sync.
int keep_change(sqlite3_file* f, Change change, sqlite3_int64 length) {
  const ShimFile* shim = reinterpret_cast<ShimFile*>(f);
  if (!*shim->path) return SQLITE_OK;  // a temporary file, no part of the record
  sqlite3_int64 size = 0;
  if (int rc = real_of(f)->pMethods->xFileSize(real_of(f), &size); rc != SQLITE_OK) return rc;
  auto [it, added] = disk.files.try_emplace(shim->path);
  if (added) it->second.synced_size = size;
  const sqlite3_int64 end = std::min(size, change.offset + length);
  if (end > change.offset) {
    change.before.assign(static_cast<std::size_t>(end - change.offset), '\0');
    const int rc = real_of(f)->pMethods->xRead(
        real_of(f), change.before.data(), static_cast<int>(end - change.offset), change.offset);
    if (rc != SQLITE_OK) return rc;
  }
  it->second.changes.push_back(std::move(change));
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
  if (disk.cut || power_goes()) return SQLITE_IOERR_WRITE;
  Change change;
  change.offset = offset;
  change.after.assign(static_cast<const char*>(buffer), static_cast<std::size_t>(amount));
  if (int rc = keep_change(f, std::move(change), amount); rc != SQLITE_OK) return rc;
  return real_of(f)->pMethods->xWrite(real_of(f), buffer, amount, offset);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (disk.cut || power_goes()) return SQLITE_IOERR_TRUNCATE;
  Change change;
  change.truncation = true;
  change.offset = size;
  if (int rc = keep_change(f, std::move(change), INT64_MAX / 2); rc != SQLITE_OK) return rc;
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
// The model's disk keeps a synced file's bytes: the real flush would add
// only time.
int shim_sync(sqlite3_file* f, int) {
  if (disk.cut || power_goes()) return SQLITE_IOERR_FSYNC;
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
  if (disk.cut || power_goes()) return SQLITE_IOERR_DELETE;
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
  // The next run: the power goes at call `cut_at` (0: never).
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

const fs::path kReleasedRecord =
    fs::path(VANTREL_FIXTURES_DIR) / "record" / "released-1.1.0.sqlite";

// What a run's program had been told by the record before the power went.
struct Reported {
  std::vector<RecordRow> done;        // rows completed
  std::vector<RecordRow> started;     // rows added whose completion was cut
  std::set<std::string> marked_sent;  // uuids whose mark as sent was reported
};

// A run of operations as vantrelctl's runs make them, in a record the
// released version left (so that its first opening brings the schema up to
// date), some opening the record afresh: each row added as its operation
// starts, completed as it ends, and now and then the waiting rows marked as
// sent to the team's server.
Reported run_operations(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file(kReleasedRecord, dir / kDatabaseFileName);
  Reported reported;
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
    reported.started.push_back(row);
    row.result = RecordResult::done;
    row.message = "operation " + std::to_string(i);
    // Logs of one to several pages, so that rows overflow and the WAL is
    // moved into the database now and then.
    row.log_text.assign(static_cast<std::size_t>(1000 + (i * 2753) % 9000),
                        static_cast<char>('a' + i % 26));
    if (!store->complete(row, error)) break;
    reported.started.pop_back();
    reported.done.push_back(row);
    if (i % 5 == 4) {
      std::vector<RecordRow> waiting;
      std::vector<RecordNote> notes;
      if (!store->unsent(100, waiting, notes, error)) break;
      std::vector<std::string> uuids;
      for (std::size_t w = 0; w < waiting.size(); w += 2) uuids.push_back(waiting[w].uuid);
      if (!store->mark_sent(uuids, error)) break;
      reported.marked_sent.insert(uuids.begin(), uuids.end());
    }
  }
  return reported;
}

// A row as the released version's rows are compared: what it recorded.
std::string released_fields(const RecordRow& row) {
  return row.time_utc + "|" + row.serial_number + "|" + row.file_name + "|" + row.message;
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

// What differs between the record in `dir` after the cut and what the run
// was told: empty when the record holds every released row, every reported
// row as completed, the row of the operation that was cut as at least
// started, and marks nobody made.
std::string fault_after_cut(const fs::path& dir, const Reported& reported,
                            const std::multiset<std::string>& released) {
  const std::string check = integrity(dir / kDatabaseFileName);
  std::string error;
  auto store = open_service_record(dir, error);
  std::vector<RecordRow> rows;
  if (!store || !store->query(RecordQuery{}, rows, error) || check != "ok")
    return "the record: " + check + " " + error;
  std::map<std::string, const RecordRow*> by_uuid;
  for (const RecordRow& row : rows) by_uuid[row.uuid] = &row;
  for (const RecordRow& want : reported.done) {
    const auto got = by_uuid.find(want.uuid);
    if (got == by_uuid.end()) return "the completed row of " + want.message + " is gone";
    if (got->second->result != RecordResult::done || got->second->message != want.message ||
        got->second->log_text != want.log_text)
      return "the completed row of " + want.message + " is changed";
  }
  for (const RecordRow& want : reported.started)
    if (!by_uuid.count(want.uuid)) return "the started row of " + want.file_name + " is gone";
  // The run's own files are named f0.cst, f1.cst, ...; the released rows'
  // are not.
  static const std::regex run_file("f[0-9]+\\.cst");
  std::multiset<std::string> old;
  for (const RecordRow& row : rows)
    if (!std::regex_match(row.file_name, run_file)) old.insert(released_fields(row));
  if (old != released) return "the released version's rows are not all there as they were";
  std::vector<RecordRow> waiting;
  std::vector<RecordNote> notes;
  if (!store->unsent(10000, waiting, notes, error)) return "the waiting rows: " + error;
  std::set<std::string> unsent;
  for (const RecordRow& row : waiting) unsent.insert(row.uuid);
  for (const RecordRow& row : reported.done)
    if (!unsent.count(row.uuid) && !reported.marked_sent.count(row.uuid))
      return "the row of " + row.message + " is marked sent, though it never was";
  return "";
}

// The released version's rows in the fixture, read without the model.
std::multiset<std::string> released_rows(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file(kReleasedRecord, dir / kDatabaseFileName);
  std::string error;
  auto store = open_service_record(dir, error);
  std::vector<RecordRow> rows;
  std::multiset<std::string> fields;
  if (store && store->query(RecordQuery{}, rows, error))
    for (const RecordRow& row : rows) fields.insert(released_fields(row));
  return fields;
}

}  // namespace

TEST(PowerCut, EveryReportedRowSurvivesACutAtAnyCallThatChangesTheDisk) {
  test::TempDir tmp;
  const std::multiset<std::string> released = released_rows(tmp / "released");
  ASSERT_EQ(released.size(), 4u);
  PowerCutDisk cut_disk;
  cut_disk.arm(0);
  const Reported whole = run_operations(tmp / "whole");
  ASSERT_EQ(whole.done.size(), static_cast<std::size_t>(kOperations));
  ASSERT_FALSE(whole.marked_sent.empty());
  ASSERT_EQ(fault_after_cut(tmp / "whole", whole, released), "");
  const long long calls = disk.calls;
  // At least 1,000 cut points, spread evenly over every call of the run.
  const long long points = std::min(calls, 1100LL);
  ASSERT_GE(points, 1000) << calls << " calls";
  int failures = 0;
  for (long long p = 1; p <= points && failures < 5; ++p) {
    const long long at = p * calls / points;
    const fs::path dir = tmp / ("cut" + std::to_string(at));
    cut_disk.arm(at);
    const Reported reported = run_operations(dir);
    EXPECT_TRUE(disk.cut) << "call " << at;
    cut_disk.arm(0);  // the power back
    if (const std::string fault = fault_after_cut(dir, reported, released); !fault.empty()) {
      ADD_FAILURE() << "cut at call " << at << " of " << calls << ": " << fault;
      ++failures;
    }
    fs::remove_all(dir);
  }
}
