// The service record at a service department's scale: a record of a million
// operations over 5,000 units, made by the store itself (its add, 10,000
// rows a transaction), then
// - Tools > Service Record: from the menu's call to the first rows painted,
//   a change of each filter to its first rows painted, scrolling through to
//   the end (a page at a time, by the scroll bar, Ctrl+End), and the memory
//   the window took beyond what the process held before;
// - vantrelctl history --serial, history and history --json, whole processes
//   (less the start-up of vantrelctl --version), and their peak memory.
//
// Not a Google Benchmark: each figure is one event a person waits for once
// (the window's first page, one filter change), measured in a fresh process
// where it matters, and printed as a table.
//
//   build/bin/bench_gui_record_million [ROWS]    (default 1000000)
//
// The record is kept between runs in $VANTREL_BENCH_RECORD_DIR, else
// /tmp/vantrel-bench-record-ROWS (about 1.5 GB for a million rows; made in
// a few minutes once).

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/record/service_record.h"
#include "gui/record/record_table.h"
#include "gui/record/service_record_window.h"

extern char** environ;

using namespace vantrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time this process has used, in ms: on a machine shared
// with other work, what a step itself cost beside the wall time it waited.
double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}
double g_cpu_start = 0;

// The process's resident memory now and at its peak since reset_peak, in MB
// (Linux: /proc/self/status).
double status_mb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  return -1;
}
double rss_mb() {
  return status_mb("VmRSS:");
}
double peak_mb() {
  return status_mb("VmHWM:");
}
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

constexpr int kUnits = 5000;
constexpr int kBatch = 10000;

std::string serial_of(int unit) {
  char text[16];
  std::snprintf(text, sizeof text, "MRZ3-%06d", unit);
  return text;
}

// Row `i` of the record: one unit in 5,000, the time 90 s after the row
// before from 2024 on; half byte writes, a quarter constants loads, the
// rest saves and firmware loads; about 2 % failed, 1 % refused; a file
// name in 1,000 rows names a recall, for a text that few rows hold.
RecordRow record_row(long long i) {
  static std::map<std::string, std::string> digests;
  unsigned long long x =
      static_cast<unsigned long long>(i) * 6364136223846793005ULL + 1442695040888963407ULL;
  x ^= x >> 29;
  RecordRow row;
  const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1704067200)) +
                    std::chrono::seconds(90 * i) + std::chrono::milliseconds(x % 1000);
  row.time_utc = utc_time_text(time);
  const int unit = static_cast<int>((x >> 8) % kUnits);
  row.serial_number = serial_of(unit);
  row.monitor_version = "MON 2.04";
  row.application = unit % 3 ? "VTR-PUMP" : "VTR-FAN";
  const int kind = static_cast<int>((x >> 24) % 20);
  row.operation = kind < 10   ? RecordOperation::byte_write
                  : kind < 15 ? RecordOperation::constants_load
                  : kind < 18 ? RecordOperation::constants_save
                              : RecordOperation::firmware_load;
  const int fate = static_cast<int>((x >> 32) % 100);
  row.result = fate < 2   ? RecordResult::failed
               : fate < 3 ? RecordResult::refused
                          : RecordResult::done;
  row.duration_ms = static_cast<long long>((x >> 40) % 3000);
  const std::string serial_line = "Unit " + row.serial_number + ", " + row.application + "\r\n";
  switch (row.operation) {
    case RecordOperation::byte_write:
      row.address = static_cast<int>((x >> 16) % 1792);
      row.old_value = static_cast<int>((x >> 44) % 256);
      row.new_value = static_cast<int>((x >> 52) % 256);
      row.bytes = 1;
      row.message = row.result == RecordResult::done ? "Byte written." : "The unit did not answer.";
      row.log_text = serial_line + "Writing byte " + std::to_string(row.address) + "\r\n" +
                     row.message + "\r\n";
      break;
    case RecordOperation::constants_load:
    case RecordOperation::constants_save: {
      const bool load = row.operation == RecordOperation::constants_load;
      row.file_name = (i % 1000 == 7 ? "recall-" : row.application + "-") +
                      std::to_string((x >> 12) % 200) + ".cst";
      row.bytes = 20;
      row.message = row.result != RecordResult::done ? "Loading failed.  Errors =  1"
                    : load                           ? "Loading complete.  Errors = 0"
                                                     : "Save complete.  Errors = 0";
      row.log_text = serial_line + (load ? "Writing constants to EEPROM...\r\n"
                                         : "Reading constants from EEPROM...\r\n");
      for (int line = 0; line < 4; ++line)
        row.log_text += "Address " + std::to_string(256 + line * 5) + " to " +
                        std::to_string(260 + line * 5) + " done\r\n";
      row.log_text += row.message + "\r\n";
      if (load)
        row.backup_path = "/home/service/.local/share/vantrel/units/" + row.serial_number + "/" +
                          std::to_string(i) + "_" + row.application + ".cst";
      break;
    }
    case RecordOperation::firmware_load:
      row.file_name = row.application + "-1." + std::to_string((x >> 12) % 20) + ".hex";
      row.application_after = row.application;
      row.records = 4097;
      row.bytes = 65536;
      row.message = row.result == RecordResult::done ? "Loading complete.  Errors = 0"
                                                     : "Loading failed.  Errors =  1";
      row.log_text = serial_line + "Erasing flash...\r\nLoading " + row.file_name + "\r\n";
      for (int line = 0; line < 16; ++line)
        row.log_text += std::to_string(line * 256) + " records sent\r\n";
      row.log_text += row.message + "\r\n";
      break;
  }
  if (!row.file_name.empty()) {
    std::string& digest = digests[row.file_name];
    if (digest.empty()) digest = sha256_hex(row.file_name);
    row.file_sha256 = digest;
  }
  if (row.result == RecordResult::refused) {
    row.message = "The file names no application.";
    row.bytes = row.records = 0;
  }
  return row;
}

// The record of `rows` rows in `dir`, made through the store when it is
// not there from an earlier run (a stamp names its row count).
bool make_record(const fs::path& dir, long long rows) {
  const fs::path stamp = dir / "complete";
  {
    std::ifstream in(stamp);
    long long made = 0;
    if (in >> made && made == rows) return true;
  }
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::printf("Making a record of %lld rows in %s through the store...\n", rows,
              dir.string().c_str());
  std::fflush(stdout);
  const auto start = Clock::now();
  std::string error;
  auto store = open_service_record(dir, error);
  if (!store) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::vector<RecordRow> batch;
  for (long long i = 0; i < rows;) {
    batch.clear();
    for (int k = 0; k < kBatch && i < rows; ++k, ++i) batch.push_back(record_row(i));
    if (!store->add_all(batch, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
  }
  store.reset();
  std::printf("  made in %.1f s (%lld rows a second), %.0f MB on disk\n", ms_since(start) / 1000,
              static_cast<long long>(static_cast<double>(rows) / (ms_since(start) / 1000)),
              static_cast<double>(fs::file_size(dir / kDatabaseFileName)) / 1e6);
  std::ofstream(stamp) << rows << "\n";
  std::fflush(stdout);
  return true;
}

// A key pressed and let go on `widget`.
void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(widget, &down);
  QApplication::sendEvent(widget, &up);
}

// Events handled until none is left: the window's paint included.
void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

struct Child {
  double ms = 0;
  double peak_mb = 0;
  int status = 0;
};

// Runs `args` with its output into /dev/null: the wall time and its peak
// resident memory. Through /usr/bin/time, a small process, since a child
// of this one would count this one's memory as its own peak.
Child run(const std::vector<std::string>& command) {
  const std::string peak_file = (fs::temp_directory_path() / "vantrel-bench-peak").string();
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", peak_file};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  Child child;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    child.status = -1;
    return child;
  }
  waitpid(pid, &child.status, 0);
  child.ms = ms_since(start);
  double peak_kb = 0;
  std::ifstream(peak_file) >> peak_kb;
  child.peak_mb = peak_kb / 1024.0;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The median of `times` runs.
Child median_run(const std::vector<std::string>& args, int times) {
  std::vector<Child> runs;
  for (int i = 0; i < times; ++i) runs.push_back(run(args));
  std::sort(runs.begin(), runs.end(), [](const Child& a, const Child& b) { return a.ms < b.ms; });
  return runs[runs.size() / 2];
}

// A row of the table; `cpu` the processor time since g_cpu_start for a
// step of the window, negative for none.
void line(const char* what, double ms, const char* goal, double mb = -1, double cpu = -1) {
  std::printf("| %s | %.1f ms |", what, ms);
  if (cpu >= 0)
    std::printf(" %.1f ms |", cpu);
  else
    std::printf(" |");
  std::printf(" %s |", goal);
  if (mb >= 0)
    std::printf(" %.0f MB |\n", mb);
  else
    std::printf(" |\n");
  std::fflush(stdout);
}
void step_line(const char* what, double ms, const char* goal, double mb = -1) {
  line(what, ms, goal, mb, cpu_ms() - g_cpu_start);
}

}  // namespace

int main(int argc, char** argv) {
  const long long rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const char* dir_env = std::getenv("VANTREL_BENCH_RECORD_DIR");
  const fs::path dir = dir_env && *dir_env ? fs::path(dir_env)
                                           : fs::temp_directory_path() /
                                                 ("vantrel-bench-record-" + std::to_string(rows));
  // Made in a child process, so that its memory is not this one's.
  const pid_t maker = fork();
  if (maker == 0) _exit(make_record(dir, rows) ? 0 : 1);
  int made = 0;
  waitpid(maker, &made, 0);
  if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) return 1;

  setenv("VANTREL_DATA_DIR", dir.c_str(), 1);
  // The window's settings go to a folder of their own, not the user's.
  const fs::path config = dir / "config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  std::printf(
      "\n%lld rows in %s\n\n| step | time | processor | goal | memory |\n|---|---|---|---|---|\n",
      rows, dir.string().c_str());
  const double before = rss_mb();
  reset_peak();
  g_cpu_start = cpu_ms();
  auto start = Clock::now();
  ServiceRecordWindow& window = show_service_record(nullptr);
  settle();
  const double first_ms = ms_since(start);
  auto* table = window.findChild<QTableView*>("table");
  auto* model = qobject_cast<RecordTableModel*>(table->model());
  if (model->count() != rows) {
    std::fprintf(stderr, "the window lists %lld rows, not %lld\n", model->count(), rows);
    return 1;
  }
  step_line("window: menu choice to the first rows painted", first_ms, "≤ 300 ms",
            peak_mb() - before);

  // Each filter from none to one value and back; the time to the first
  // rows painted.
  auto* serial = window.findChild<QLineEdit*>("serial_filter");
  auto* operation = window.findChild<QComboBox*>("operation_filter");
  auto* text = window.findChild<QLineEdit*>("text_filter");
  struct Change {
    const char* what;
    std::function<void()> set;
    std::function<void()> clear;
  };
  const std::vector<Change> changes = {
      {"filter: serial number of one unit (MRZ3-000417)", [&] { serial->setText("MRZ3-000417"); },
       [&] { serial->clear(); }},
      {"filter: part of serial numbers (0041, 10 units)", [&] { serial->setText("0041"); },
       [&] { serial->clear(); }},
      {"filter: operation (firmware load, 10 %)", [&] { operation->setCurrentIndex(1); },
       [&] { operation->setCurrentIndex(0); }},
      {"filter: a rare word (recall, 0.1 %)", [&] { text->setText("recall"); },
       [&] { text->clear(); }},
      {"filter: a common word (complete, 40 %)", [&] { text->setText("complete"); },
       [&] { text->clear(); }},
      {"filter: a word and a unit (eeprom, MRZ3-000417)",
       [&] {
         serial->setText("MRZ3-000417");
         text->setText("eeprom");
       },
       [&] {
         text->clear();
         serial->clear();
       }},
  };
  for (const Change& change : changes) {
    g_cpu_start = cpu_ms();
    start = Clock::now();
    change.set();
    settle();
    const double set_ms = ms_since(start);
    char what[160];
    std::snprintf(what, sizeof what, "%s: %lld rows", change.what, model->count());
    step_line(what, set_ms, "≤ 200 ms");
    g_cpu_start = cpu_ms();
    start = Clock::now();
    change.clear();
    settle();
    step_line("  and back to every row", ms_since(start), "≤ 200 ms");
  }
  // A click on a column's header: the rows in order of the file.
  g_cpu_start = cpu_ms();
  start = Clock::now();
  table->sortByColumn(RecordTableModel::file, Qt::AscendingOrder);
  settle();
  step_line("sort: by file", ms_since(start), "");
  g_cpu_start = cpu_ms();
  start = Clock::now();
  table->sortByColumn(RecordTableModel::time, Qt::DescendingOrder);
  settle();
  step_line("sort: by time again", ms_since(start), "");

  // Scrolling: 200 pages down with the key; the scroll bar dragged to the
  // end in 50 steps; Ctrl+End from the top. The longest step of each.
  table->setFocus();
  double longest = 0, longest_cpu = 0;
  // The longest step so far, and its processor time.
  const auto keep_longest = [&] {
    const double ms = ms_since(start);
    if (ms > longest) {
      longest = ms;
      longest_cpu = cpu_ms() - g_cpu_start;
    }
  };
  for (int i = 0; i < 200; ++i) {
    g_cpu_start = cpu_ms();
    start = Clock::now();
    press(table, Qt::Key_PageDown);
    settle();
    keep_longest();
  }
  line("scroll: Page Down, longest of 200", longest, "≤ 100 ms", -1, longest_cpu);
  QScrollBar* bar = table->verticalScrollBar();
  longest = longest_cpu = 0;
  for (int step = 1; step <= 50; ++step) {
    g_cpu_start = cpu_ms();
    start = Clock::now();
    bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * step / 50));
    settle();
    keep_longest();
  }
  line("scroll: the bar dragged to the end, longest of 50 steps", longest, "≤ 100 ms", -1,
       longest_cpu);
  bar->setValue(0);
  settle();
  g_cpu_start = cpu_ms();
  start = Clock::now();
  press(table, Qt::Key_End, Qt::ControlModifier);
  settle();
  step_line("scroll: Ctrl+End from the top", ms_since(start), "≤ 100 ms");
  line("window: peak memory beyond the process's before it opened", 0, "≤ 150 MB",
       peak_mb() - before);
  window.close();
  settle();

  // vantrelctl, whole processes.
  const std::string ctl = (fs::path(argv[0]).parent_path() / "vantrelctl").string();
  const Child started = median_run({ctl, "--version"}, 9);
  line("vantrelctl --version (start-up, median of 9)", started.ms, "", started.peak_mb);
  const Child by_serial = median_run({ctl, "history", "--serial", "MRZ3-000417"}, 9);
  line("vantrelctl history --serial MRZ3-000417, less start-up (median of 9)",
       by_serial.ms - started.ms, "≤ 20 ms", by_serial.peak_mb);
  const Child all = run({ctl, "history"});
  line("vantrelctl history, every row", all.ms, "≤ 30 MB", all.peak_mb);
  const Child json = run({ctl, "history", "--json"});
  line("vantrelctl history --json, every row", json.ms, "≤ 30 MB", json.peak_mb);
  const Child json_lines = run({ctl, "history", "--json-lines"});
  line("vantrelctl history --json-lines, every row", json_lines.ms, "≤ 30 MB", json_lines.peak_mb);
  for (const Child* c : {&started, &by_serial, &all, &json})
    if (!WIFEXITED(c->status) || WEXITSTATUS(c->status) != 0) {
      std::fprintf(stderr, "a vantrelctl run failed\n");
      return 1;
    }
  return 0;
}
