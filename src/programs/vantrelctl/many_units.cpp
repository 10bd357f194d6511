#include "programs/vantrelctl/many_units.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/common/file_io.h"
#include "core/info/unit_search.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/hex_file.h"
#include "programs/vantrelctl/child_process.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/ctl_options.h"
#include "programs/vantrelctl/json_output.h"
#include "programs/vantrelctl/provision.h"
#include "programs/vantrelctl/record_commands.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vantrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// In a file argument, the unit's serial number.
constexpr std::string_view kSerialField = "{serial}";

// One unit of the run: its child, and what the parent knows of it.
struct UnitRun {
  long long device = -1;       // -1 for a serial number no unit answers
  std::string serial;          // as the unit answers (Windows-1252)
  bool shared_serial = false;  // another unit of the run answers with it too
  std::string first_argument;
  bool runs = false;  // a child serves it; else it was refused or skipped
  bool ended = false;
  std::string result;  // "done", "failed", ... once ended
  int status = 0;
  std::string message;  // its last line (UTF-8, as the child printed it)
  std::string step;
  bool step_open = false;
  int percent = -1;
  int reported_percent = -1;  // the last progress event, a multiple of 10
  Clock::time_point began, finished;
  std::unique_ptr<ChildProcess> child;
  std::thread reader;
};

// A line from a child, or its pipe's end.
struct Incoming {
  std::size_t unit;
  std::string line;
  bool end = false;
};

// The children's lines, collected by their reader threads. A line does not
// wake the parent at once: it takes what came every tenth of a second, which
// keeps its own time small however many lines the units print. Only a
// child's end wakes it, so that the run ends as soon as the last unit does.
class Inbox {
 public:
  void push(Incoming item) {
    const bool wake = item.end;
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
      ended_ = ended_ || wake;
    }
    if (wake) ready_.notify_one();
  }
  // What came within `wait`, or until a child ended.
  std::deque<Incoming> take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return ended_; });
    ended_ = false;
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Incoming> items_;
  bool ended_ = false;
};

// The child's output, line by line, until its pipe ends.
void read_lines(ChildProcess& child, std::size_t unit, Inbox& inbox) {
  std::string pending;
  char buffer[4096];
  for (std::size_t n; (n = child.read(buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, n);
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      inbox.push({unit, std::move(line)});
      pending.erase(0, nl + 1);
    }
  }
  if (!pending.empty()) inbox.push({unit, std::move(pending)});
  inbox.push({unit, {}, true});
}

// How the lines and the table name a unit: its serial number, or its
// device number when it gave none (held by another program); with its device
// number when another unit answers with the same serial number.
std::string label(const UnitRun& unit) {
  if (unit.serial.empty()) return "device " + std::to_string(unit.device);
  const std::string serial = terminal_text(unit.serial, false);
  return unit.shared_serial ? serial + " (device " + std::to_string(unit.device) + ")" : serial;
}

// What an exit status says of a unit.
const char* result_of_status(int status) {
  switch (status) {
    case kOk:
      return "done";
    case kFailed:
      return "failed";
    case kUsageError:
      return "refused";
    default:
      return "unit failed";
  }
}

int terminal_columns() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

// At most `columns` characters of a UTF-8 text.
std::string fitted(const std::string& text, int columns) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++count > columns) return text.substr(0, i);
  }
  return text;
}

std::string seconds_text(Clock::duration span) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(span).count());
  return text;
}

// How long a unit's child ran; 0 for one that never started.
long long run_ms(const UnitRun& unit) {
  if (unit.began == Clock::time_point()) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(unit.finished - unit.began).count();
}

class ManyUnits {
 public:
  ManyUnits(const Options& options, const Command& command)
      : options_(options),
        command_(command),
        json_(options.json_lines),
        live_(!options.json_lines && ansi_terminal(1)) {}

  int run();

 private:
  bool choose_units(const std::vector<AttachedUnit>& attached);
  void refuse(UnitRun& unit, const char* result, int status, const std::string& message);
  void start(std::size_t index);
  void take(const Incoming& item);
  void event(UnitRun& unit, const std::string& text);
  void line(UnitRun& unit, const std::string& text);
  // A line after the unit's name (neither --json-lines nor on a terminal).
  void print_line(const UnitRun& unit, const std::string& text) const;
  void end_step(UnitRun& unit, const std::string& result, int status, const std::string& message);
  void end(UnitRun& unit);
  // The unit-ends event (--json-lines).
  void unit_ends(const UnitRun& unit) const;
  void draw(bool at_once);
  void summary(int status);
  // The beginning of every event of `unit`.
  JsonWriter unit_event(const char* name, const UnitRun& unit) const;
  void emit(JsonWriter& json) const {
    json.end_object();
    std::fputs(json.text().c_str(), stdout);
    std::fflush(stdout);
  }

  const Options& options_;
  const Command& command_;
  const bool json_;
  const bool live_;
  std::vector<UnitRun> units_;
  Inbox inbox_;
  int drawn_ = 0;
  Clock::time_point drawn_at_;
};

JsonWriter ManyUnits::unit_event(const char* name, const UnitRun& unit) const {
  JsonWriter json(true);
  json.begin_object().key("event").string(name);
  json.key("serial").string(unit.serial).key("device");
  unit.device < 0 ? json.null() : json.number(unit.device);
  return json;
}

void ManyUnits::unit_ends(const UnitRun& unit) const {
  if (!json_) return;
  JsonWriter json = unit_event("unit-ends", unit);
  json.key("result").string(unit.result).key("status").number(unit.status);
  emit(json.key("message").utf8_string(unit.message).key("duration_ms").number(run_ms(unit)));
}

void ManyUnits::refuse(UnitRun& unit, const char* result, int status, const std::string& message) {
  unit.ended = true;
  unit.result = result;
  unit.status = status;
  unit.message = terminal_text(message, false);
}

// The units the options name, each refused here when it must not be served.
bool ManyUnits::choose_units(const std::vector<AttachedUnit>& attached) {
  std::map<std::string, std::vector<uint32_t>> by_serial;
  for (const AttachedUnit& a : attached)
    if (!a.held) by_serial[a.serial_number].push_back(a.number);
  std::vector<uint32_t> held;
  for (const AttachedUnit& a : attached)
    if (a.held) held.push_back(a.number);

  auto add = [&](const AttachedUnit& a) {
    UnitRun& unit = units_.emplace_back();
    unit.device = a.number;
    unit.serial = a.serial_number;
    if (a.held) {
      refuse(unit, "held", kUnitFailed, "held by another program; not served");
      return;
    }
    const std::vector<uint32_t>& same = by_serial[a.serial_number];
    if (same.size() > 1) {
      // Two units that one serial number names cannot be told apart by it:
      // neither is served, and the record would mix their rows.
      unit.shared_serial = true;
      refuse(unit, "refused", kUnitFailed,
             device_numbers_text(same) + " answer with this serial number; neither is served");
      return;
    }
    unit.runs = true;
  };

  if (options_.all_units) {
    for (const AttachedUnit& a : attached) add(a);
  } else if (!options_.serials.empty()) {
    for (const std::string& serial : options_.serials) {
      bool found = false;
      for (const AttachedUnit& a : attached) {
        if (!a.held && a.serial_number == serial) {
          add(a);
          found = true;
        }
      }
      if (found) continue;
      UnitRun& unit = units_.emplace_back();
      unit.serial = serial;
      refuse(unit, "not found", kUnitFailed,
             "no attached unit has this serial number" +
                 (held.empty()
                      ? std::string()
                      : "; " + device_numbers_text(held) + (held.size() == 1 ? " is" : " are") +
                            " held by another program"));
    }
  } else {
    // One unit: --device N, --serial SN, or the only one attached.
    std::vector<const AttachedUnit*> chosen;
    for (const AttachedUnit& a : attached)
      if ((options_.device < 0 || a.number == static_cast<uint32_t>(options_.device)) &&
          (options_.serial.empty() || (!a.held && a.serial_number == options_.serial)))
        chosen.push_back(&a);
    if (chosen.empty()) {
      message_to_stderr(options_.serial.empty() && options_.device < 0
                            ? std::string("vantrelctl: no unit is attached")
                            : "vantrelctl: no attached unit is " +
                                  (options_.device >= 0
                                       ? "device " + std::to_string(options_.device)
                                       : "the unit with the serial number " + options_.serial));
      return false;
    }
    if (chosen.size() > 1 && options_.serial.empty()) {
      std::fprintf(stderr,
                   "vantrelctl: %zu units are attached; name one with --device N or --serial SN, "
                   "or all with --all-units\n",
                   chosen.size());
      for (const AttachedUnit* a : chosen) {
        std::fprintf(stderr, "  %u  ", static_cast<unsigned>(a->number));
        if (a->held)
          std::fputs("held by another program", stderr);
        else
          print_field(stderr, a->serial_number);
        std::fputc('\n', stderr);
      }
      std::exit(kUsageError);
    }
    for (const AttachedUnit* a : chosen) add(*a);
  }

  // A file per unit: {serial} becomes the unit's serial number, which must
  // then be a name, not a way out of the folder.
  const std::string first = options_.args.empty() ? "" : options_.args[0];
  for (UnitRun& unit : units_) {
    if (!unit.runs || first.find(kSerialField) == std::string::npos) continue;
    if (!safe_name_step(unit.serial) || unit.serial.find("..") != std::string::npos) {
      unit.runs = false;
      refuse(unit, "refused", kUsageError,
             "the serial number cannot be part of a file name; not served");
      continue;
    }
    std::string name = first;
    for (std::size_t at; (at = name.find(kSerialField)) != std::string::npos;)
      name.replace(at, kSerialField.size(), unit.serial);
    unit.first_argument = name;
  }
  return true;
}

void ManyUnits::start(std::size_t index) {
  UnitRun& unit = units_[index];
  unit.began = Clock::now();
  unit.step = command_.name;
  unit.step_open = command_.name != std::string_view("provision");
  unit.child = std::make_unique<ChildProcess>();
  std::string error;
  const bool started =
      unit.child->start(unit_program(),
                        child_arguments(options_, static_cast<unsigned>(unit.device), unit.serial,
                                        unit.first_argument),
                        error);
  if (json_) {
    // The child's process id: what watches the run can tell its processes
    // from any other's.
    JsonWriter json = unit_event("unit-begins", unit);
    json.key("step").string(command_.name).key("pid");
    started ? json.number(unit.child->id()) : json.null();
    emit(json);
  }
  if (!started) {
    unit.finished = Clock::now();
    unit.runs = false;
    refuse(unit, "failed", kUnitFailed, error);
    end_step(unit, unit.result, unit.status, unit.message);
    unit_ends(unit);
    return;
  }
  unit.reader = std::thread(read_lines, std::ref(*unit.child), index, std::ref(inbox_));
}

void ManyUnits::end_step(UnitRun& unit, const std::string& result, int status,
                         const std::string& message) {
  if (!unit.step_open) return;
  unit.step_open = false;
  if (!json_) return;
  JsonWriter json = unit_event("step-ends", unit);
  emit(json.key("step")
           .string(unit.step)
           .key("result")
           .string(result)
           .key("status")
           .number(status)
           .key("message")
           .utf8_string(message));
}

// An event line of the child: its progress, a step of a recipe.
void ManyUnits::event(UnitRun& unit, const std::string& text) {
  const nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
  if (!event.is_object() || !event.contains("event")) return;
  const std::string name = event.value("event", "");
  if (name == "progress") {
    const long long done = event.value("done", 0LL), total = event.value("total", 0LL);
    if (total <= 0) return;
    unit.percent = static_cast<int>(std::clamp(done * 100 / total, 0LL, 100LL));
    const int tens = unit.percent / 10 * 10;
    if (json_ && tens > unit.reported_percent) {
      unit.reported_percent = tens;
      JsonWriter json = unit_event("progress", unit);
      emit(json.key("step").string(unit.step).key("percent").number(tens));
    }
    draw(false);
  } else if (name == "step-begins") {
    unit.step = event.value("step", "");
    unit.step_open = true;
    unit.percent = unit.reported_percent = -1;
    draw(false);
  } else if (name == "step-ends") {
    const int status = event.value("status", 0);
    end_step(unit, result_of_status(status), status, event.value("message", unit.message));
  }
}

void ManyUnits::line(UnitRun& unit, const std::string& text) {
  unit.message = text;
  if (json_) {
    JsonWriter json = unit_event("log", unit);
    emit(json.key("text").utf8_string(text));
  } else if (live_) {
    draw(false);
  } else {
    print_line(unit, text);
  }
}

void ManyUnits::print_line(const UnitRun& unit, const std::string& text) const {
  const std::string shown = label(unit) + " | " + text + "\n";
  std::fputs(shown.c_str(), stdout);
  std::fflush(stdout);
}

void ManyUnits::take(const Incoming& item) {
  UnitRun& unit = units_[item.unit];
  if (item.end)
    end(unit);
  else if (!item.line.empty() && item.line[0] == kEventMark)
    event(unit, item.line.substr(1));
  else
    line(unit, item.line);
}

void ManyUnits::end(UnitRun& unit) {
  unit.reader.join();
  const ChildEnd end = unit.child->wait();
  unit.finished = Clock::now();
  unit.ended = true;
  if (end.interrupted) {
    unit.result = "interrupted";
    unit.status = kUnitFailed;
  } else if (end.exited && end.code >= 0 && end.code <= kUnitFailed) {
    unit.status = end.code;
    unit.result = result_of_status(end.code);
  } else {
    // Ended by a crash or a signal of its own: the unit's failure, its last
    // line what it got to.
    unit.status = kUnitFailed;
    unit.result = "unit failed";
    char how[64];
    if (end.signal != 0)
      std::snprintf(how, sizeof how, "ended by signal %d", end.signal);
    else if (end.exited)
      std::snprintf(how, sizeof how, "ended with status %d", end.code);
    else  // Windows: the NTSTATUS of a crash
      std::snprintf(how, sizeof how, "ended with status 0x%08X", static_cast<unsigned>(end.code));
    unit.message = unit.message.empty() ? std::string("the process ") + how
                                        : unit.message + " (the process " + how + ")";
  }
  end_step(unit, unit.result, unit.status, unit.message);
  unit_ends(unit);
  draw(false);
}

// On a terminal: one line a unit, drawn again in place (at most ten times a
// second, unless `at_once`).
void ManyUnits::draw(bool at_once) {
  if (!live_) return;
  const Clock::time_point now = Clock::now();
  if (!at_once && drawn_ > 0 && now - drawn_at_ < std::chrono::milliseconds(100)) return;
  drawn_at_ = now;
  const int columns = std::max(terminal_columns() - 1, 20);
  std::string text;
  if (drawn_ > 0) text += "\x1b[" + std::to_string(drawn_) + "A";
  for (const UnitRun& unit : units_) {
    std::string shown = label(unit) + " | ";
    if (unit.ended) {
      shown += unit.result + "  " + unit.message;
    } else {
      constexpr int kWidth = 20;
      const int percent = std::max(unit.percent, 0);
      const int filled = percent * kWidth / 100;
      char bar[64];
      std::snprintf(bar, sizeof bar, "[%.*s%*s] %3d%% ", filled, "####################",
                    kWidth - filled, "", percent);
      shown += bar + unit.message;
    }
    text += "\x1b[2K" + fitted(shown, columns) + "\n";
  }
  drawn_ = static_cast<int>(units_.size());
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void ManyUnits::summary(int status) {
  int done = 0;
  for (const UnitRun& unit : units_) done += unit.status == kOk;
  if (json_) {
    JsonWriter json(true);
    json.begin_object().key("event").string("summary");
    json.key("result").string(status == kOk ? "done" : "failed").key("status").number(status);
    json.key("units").begin_array();
    for (const UnitRun& unit : units_) {
      json.begin_object().key("serial").string(unit.serial).key("device");
      unit.device < 0 ? json.null() : json.number(unit.device);
      json.key("result").string(unit.result).key("status").number(unit.status);
      json.key("duration_ms").number(run_ms(unit));
      json.key("message").utf8_string(unit.message).end_object();
    }
    json.end_array();
    emit(json);
    return;
  }
  // A table: serial number, result, duration, message.
  std::vector<std::vector<std::string>> rows = {{"serial", "result", "duration", "message"}};
  for (const UnitRun& unit : units_)
    rows.push_back(
        {label(unit), unit.result,
         unit.began != Clock::time_point() ? seconds_text(unit.finished - unit.began) : "-",
         unit.message});
  std::size_t widths[3] = {};
  for (const auto& row : rows)
    for (std::size_t c = 0; c < 3; ++c)
      widths[c] = std::max(widths[c], fitted(row[c], 1000).size());
  std::string text = "\n";
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < 3; ++c) {
      text += row[c];
      // Characters, not bytes, fill the column.
      std::size_t shown = 0;
      for (const char ch : row[c]) shown += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      text.append(widths[c] - std::min(widths[c], shown) + 2, ' ');
    }
    text += row[3] + "\n";
  }
  text += std::to_string(done) + " of " + std::to_string(units_.size()) + " units done\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

int ManyUnits::run() {
  Connection& conn = bind_driver(options_);
  if (!choose_units(survey_units(conn, conn.find_devices()))) return kUnitFailed;
  if (units_.empty()) {
    message_to_stderr("vantrelctl: no unit is attached");
    return kUnitFailed;
  }
  // The refused and skipped ones are said first.
  for (UnitRun& unit : units_) {
    if (unit.runs) continue;
    if (json_)
      unit_ends(unit);
    else if (!live_)
      // Said here with its result; the table has a column for that.
      print_line(unit, unit.result + ": " + unit.message);
  }
  // From here Ctrl-C and the signals stop the children between two
  // exchanges, passed on once; this program ends after the table.
  take_stop_requests();
  for (std::size_t i = 0; i < units_.size(); ++i)
    if (units_[i].runs && !stop_requested()) start(i);
  draw(true);
  bool stopping = false;
  for (;;) {
    const bool running = std::any_of(units_.begin(), units_.end(), [](const UnitRun& u) {
      return u.runs && !u.ended && u.child;
    });
    if (!running) break;
    if (stop_requested() && !stopping) {
      stopping = true;
      for (UnitRun& unit : units_)
        if (unit.runs && !unit.ended && unit.child) unit.child->stop();
    }
    for (const Incoming& item : inbox_.take(std::chrono::milliseconds(100))) take(item);
  }
  // A unit never started because the stop came first.
  for (UnitRun& unit : units_)
    if (unit.runs && !unit.child) refuse(unit, "interrupted", kUnitFailed, "not started");
  draw(true);
  int status = kOk;
  for (const UnitRun& unit : units_) status = std::max(status, unit.status);
  summary(status);
  if (stopping || stop_requested()) end_as_stopped();
  // The units' children send nothing to the team's server: what they
  // recorded goes here in one push, as a single command's goes at its end.
  if (options_.record && (command_.options & kTakesNote)) {
    const Net sends_when_it_goes(options_);
  }
  return status;
}

// The file a command's units all use, checked as the command would check it
// before any unit is touched: one that cannot be used ends the run here with
// status 2, as a recipe that cannot be used does.
int check_inputs(const Options& options, const Command& command) {
  const std::string_view name = command.name;
  if (name == "provision") return check_recipe(options);
  if (options.args.empty() || options.args[0].find(kSerialField) != std::string::npos) return -1;
  const bool hex = name == "load-firmware";
  if (!hex && name != "load-constants" && name != "diff-constants") return -1;
  std::filesystem::path path;
  if (!one_file(options, path)) return -1;  // the child says what is wrong
  FileBytes file;
  if (!read_input(path, hex ? kMaxHexFileSize : kMaxConstantsFileSize, file)) return kUsageError;
  if (hex) {
    const HexCheck check = check_hex_text(file.text());
    if (check.ok()) return -1;
    print_text(stderr, "vantrelctl: " + display_name(path) + ": line " +
                           std::to_string(check.fault_line) + ": " + hex_fault_text(check.fault) +
                           "; no unit was touched\n");
    return kUsageError;
  }
  const ConstantsParse parse = parse_constants_text(file.text());
  if (parse.ok()) return -1;
  print_text(stderr, "vantrelctl: " + constants_fault_message(display_name(path), parse) +
                         "; no unit was touched\n");
  return kUsageError;
}

}  // namespace

bool runs_on_many_units(const Options& options, const Command& command) {
  if (options.unit_events || !(command.options & kTakesManyUnits)) return false;
  return options.many_units() || options.json_lines ||
         command.name == std::string_view("provision");
}

int run_on_many_units(const Options& options, const Command& command) {
  if (const int status = check_inputs(options, command); status >= 0) return status;
  ManyUnits run(options, command);
  return run.run();
}

}  // namespace vantrel::cli
