// vantrelctl on many units at once: --all-units, --serial SN1,SN2,...,
// provision RECIPE and the events of --json-lines.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/record/service_record.h"
#include "ctl_runner.h"
#include "support/sim_unit.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kSamples = VANTREL_SAMPLES_DIR;
const std::string kFanHex = kSamples + "/VTR-FAN/VTR-FAN.hex";
const std::string kPumpHex = kSamples + "/VTR-PUMP/VTR-PUMP.hex";
const std::string kPumpCst = kSamples + "/VTR-PUMP/VTR-PUMP.cst";
const std::string kFanCst = kSamples + "/VTR-FAN/VTR-FAN.cst";
const std::string kBackupId = "3f2c0a9e-8d1b-4c7e-9a35-0b6f1d2e4c8a";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string serial_of(int device) {
  return "MRZ3-000" + std::to_string(417 + device);
}

// Every line of --json-lines output parsed; a line that is no JSON object
// fails the test.
std::vector<json> events_of(const std::string& out) {
  std::vector<json> events;
  for (const std::string& line : lines_of(out)) {
    json event = json::parse(line, nullptr, false);
    EXPECT_TRUE(event.is_object()) << line;
    if (event.is_object()) events.push_back(event);
  }
  return events;
}

// The whole lines a run started by spawn_ctl has written so far, parsed;
// its last line may be still half-written.
std::vector<json> events_so_far(const CtlProcess& p) {
  std::vector<json> events;
  for (const std::string& line : lines_of(read_file(p.io / "out"))) {
    json event = json::parse(line, nullptr, false);
    if (event.is_object()) events.push_back(std::move(event));
  }
  return events;
}

// Waits (generously: the machine is shared) until the events of `p` satisfy
// `ready`.
template <typename Ready>
bool wait_for_events(const CtlProcess& p, Ready ready) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    if (ready(events_so_far(p))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The process id of each unit's child, by serial number, as its unit-begins
// event gives it.
std::map<std::string, int> child_pids(const std::vector<json>& events) {
  std::map<std::string, int> pids;
  for (const json& e : events)
    if (e.value("event", "") == "unit-begins" && e.contains("pid") && e["pid"].is_number())
      pids[e["serial"].get<std::string>()] = e["pid"].get<int>();
  return pids;
}

// Whether every serial number of `serials` has had a progress event of at
// least `percent`: its child is under way, past the erase.
bool all_under_way(const std::vector<json>& events, const std::vector<std::string>& serials,
                   int percent) {
  for (const std::string& serial : serials) {
    const bool moving = std::any_of(events.begin(), events.end(), [&](const json& e) {
      return e.value("event", "") == "progress" && e.value("serial", "") == serial &&
             e.value("percent", -1) >= percent;
    });
    if (!moving) return false;
  }
  return true;
}

}  // namespace

class ManyUnits : public ::testing::Test {
 protected:
  TempDir tmp;
  CtlUnit unit{tmp.path()};

  // `count` simulated units, with `more` settings.
  std::map<std::string, std::string> env(int count, const std::string& more = "") const {
    std::string devices = "devices=vantrel";
    for (int i = 1; i < count; ++i) devices += ",vantrel";
    return unit.env(more.empty() ? devices : devices + ";" + more);
  }
  fs::path folder(int device) const {
    return device == 0 ? unit.dir() : unit.dir() / ("device-" + std::to_string(device));
  }
  // The application device `device` holds, as info reports it.
  std::string application(int device, int count) const {
    const auto r = run_ctl({"--device", std::to_string(device), "info"}, env(count));
    const std::size_t at = r.out.find("Application: ");
    return at == std::string::npos ? r.out : r.out.substr(at + 13, r.out.find('\n', at) - at - 13);
  }
  // Unit `device`'s folder made before the simulated unit makes it, with
  // `serial`.
  void make_unit(int device, const std::string& serial) const {
    fs::create_directories(folder(device));
    write_file(folder(device) / "unit.txt", "MON 2.04\n" + serial + "\n");
  }
  // The summary table's line of `serial`.
  static std::string summary_line(const std::string& out, const std::string& serial) {
    const std::vector<std::string> lines = lines_of(out);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->starts_with(serial + " ")) return *it;
    return {};
  }
  fs::path file(const std::string& name, const std::string& text) const {
    write_file(tmp / name, text);
    return tmp / name;
  }
};

// Each unit loaded by a process of its own: every line after its serial
// number, a table at the end, status 0.
TEST_F(ManyUnits, EveryUnitIsDone) {
  auto r = run_ctl({"--all-units", "load-firmware", kFanHex}, env(3));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (int device = 0; device < 3; ++device) {
    EXPECT_TRUE(contains(r.out, serial_of(device) + " | Erase Flash OK.\n")) << r.out;
    EXPECT_TRUE(summary_line(r.out, serial_of(device)).find(" done ") != std::string::npos)
        << r.out;
    EXPECT_EQ(application(device, 3), "VTR-FAN");
  }
  // Every unit's lines, then one empty line and the table.
  EXPECT_EQ(r.out.find("\n\n"), r.out.find("\nserial ") - 1) << r.out;
  for (const std::string& line : lines_of(r.out.substr(0, r.out.find("\n\n"))))
    EXPECT_TRUE(line.starts_with("MRZ3-00041")) << line;
  EXPECT_TRUE(contains(r.out, "\nserial       result  duration  message\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("3 of 3 units done\n")) << r.out;

  // A list of serial numbers: those units only, the table in the list's
  // order.
  r = run_ctl({"--serial", serial_of(2) + "," + serial_of(0), "info"}, env(3));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, serial_of(2) + " | Serial number: " + serial_of(2) + "\n"));
  EXPECT_FALSE(contains(r.out, serial_of(1)));
  const std::string table = r.out.substr(r.out.find("\nserial "));
  EXPECT_LT(table.find("\n" + serial_of(2) + " "), table.find("\n" + serial_of(0) + " ")) << table;
}

// One unit's exchange fails half-way through the load: its process ends
// with the failure (status 3), the others finish, and the summary names it
// with its last message. Its row is failed, the others' done.
TEST_F(ManyUnits, OneUnitFailingMidLoadLeavesTheOthersToFinish) {
  auto r = run_ctl({"--all-units", "load-firmware", kFanHex},
                   env(3, "latency_us=200;fail=read_status@60;fail_device=1"));
  EXPECT_EQ(r.status, 3) << r.out;
  const std::string failed = summary_line(r.out, serial_of(1));
  EXPECT_TRUE(contains(failed, "unit failed")) << r.out;
  EXPECT_TRUE(contains(failed, "Error reading from USB")) << r.out;
  EXPECT_TRUE(contains(r.out, "2 of 3 units done\n")) << r.out;
  for (int device : {0, 2}) {
    EXPECT_TRUE(contains(summary_line(r.out, serial_of(device)), " done ")) << r.out;
    EXPECT_EQ(application(device, 3), "VTR-FAN");
  }
  EXPECT_NE(application(1, 3), "VTR-FAN");
  auto history = run_ctl({"history", "--json-lines"}, env(3));
  std::map<std::string, std::string> results;
  for (const json& row : events_of(history.out))
    results[row["serial_number"].get<std::string>()] = row["result"].get<std::string>();
  EXPECT_EQ(results,
            (std::map<std::string, std::string>{
                {serial_of(0), "done"}, {serial_of(1), "failed"}, {serial_of(2), "done"}}));
}

// A child killed outright (SIGKILL: nothing of it runs again) is that
// unit's failure, with its last line and how it ended; the other goes on.
// The child is the one the parent named in its events, never a process
// found by its command line (another test's may have the same).
TEST_F(ManyUnits, AChildKilledOutrightIsItsUnitsFailure) {
  auto p = spawn_ctl({"--all-units", "--json-lines", "load-firmware", kFanHex},
                     env(2, "latency_us=5000"));
  ASSERT_TRUE(wait_for_events(p, [](const std::vector<json>& events) {
    return child_pids(events).size() == 2 && all_under_way(events, {serial_of(1)}, 10);
  })) << read_file(p.io / "out");
  kill(child_pids(events_so_far(p))[serial_of(1)], SIGKILL);
  auto r = wait_ctl(p);
  EXPECT_EQ(r.status, 3) << r.out;
  std::map<std::string, json> ends;
  for (const json& e : events_of(r.out))
    if (e["event"] == "unit-ends") ends[e["serial"]] = e;
  ASSERT_EQ(ends.size(), 2u) << r.out;
  EXPECT_EQ(ends[serial_of(1)]["result"], "unit failed") << r.out;
  EXPECT_TRUE(contains(ends[serial_of(1)]["message"], "(the process ended by signal 9)")) << r.out;
  EXPECT_EQ(ends[serial_of(0)]["result"], "done") << r.out;
}

// The parent killed outright (an OOM kill, a CI job's timeout): nobody
// reads the children's lines any more, and nobody asked them to stop. Each
// finishes its unit, which holds the whole application, and completes its
// row with its log and counts; none ends by the broken pipe.
TEST_F(ManyUnits, AParentKilledOutrightLeavesEachUnitToFinish) {
  // The orphaned children come to this process, which can then wait for them.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Restore {
    ~Restore() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } restore;
  auto p = spawn_ctl({"--all-units", "--json-lines", "load-firmware", kFanHex},
                     env(2, "latency_us=5000"));
  ASSERT_TRUE(wait_for_events(p, [](const std::vector<json>& events) {
    return child_pids(events).size() == 2 &&
           all_under_way(events, {serial_of(0), serial_of(1)}, 10);
  })) << read_file(p.io / "out");
  const std::map<std::string, int> pids = child_pids(events_so_far(p));
  kill(p.pid, SIGKILL);
  EXPECT_EQ(wait_ctl(p).status, 128 + SIGKILL);
  for (const auto& [serial, pid] : pids) {
    SCOPED_TRACE(serial);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ended, pid) << "the child did not end";
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (int device = 0; device < 2; ++device) EXPECT_EQ(application(device, 2), "VTR-FAN");
  auto history = run_ctl({"history", "--json-lines"}, env(2));
  const std::vector<json> rows = events_of(history.out);
  ASSERT_EQ(rows.size(), 2u) << history.out;
  for (const json& row : rows) {
    EXPECT_EQ(row["result"], "done") << row;
    EXPECT_GT(row["records"].get<int>(), 100) << row;
    EXPECT_TRUE(contains(row["log_text"], "Erase Flash OK.")) << row;
  }
}

// Two units with one serial number: both refused by name, nothing done to
// either; the third is served. A unit another program holds is skipped.
TEST_F(ManyUnits, DuplicateSerialNumbersAreRefusedAndAHeldUnitSkipped) {
  make_unit(1, serial_of(1));
  make_unit(2, serial_of(1));
  make_unit(3, serial_of(3));
  // Device 3 busy with another program, held until the test lets go.
  const fs::path hold = tmp / "hold";
  write_file(hold, "");
  auto holder = spawn_ctl({"--device", "3", "load-firmware", kFanHex},
                          env(4, "latency_us=1000;hold=" + hold.string()));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!contains(read_file(unit.trace()), "> ") && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));

  auto r = run_ctl({"--all-units", "load-firmware", kFanHex}, env(4));
  fs::remove(hold);
  EXPECT_EQ(wait_ctl(holder).status, 0);
  EXPECT_EQ(r.status, 3) << r.out;
  // The two told apart by their device numbers, in their lines and in the
  // table, whose message does not say the result again.
  for (int device : {1, 2}) {
    const std::string shown = serial_of(1) + " (device " + std::to_string(device) + ")";
    EXPECT_TRUE(contains(r.out, shown + " | refused: devices 1, 2 answer with this serial "
                                        "number; neither is served\n"))
        << r.out;
    const std::string row = summary_line(r.out, shown);
    EXPECT_TRUE(row.starts_with(shown + "  refused  -         devices 1, 2 answer with this "
                                        "serial number; neither is served"))
        << r.out;
    EXPECT_EQ(application(device, 4), "VTR-PUMP") << device;
  }
  EXPECT_TRUE(contains(r.out, "device 3 | held: held by another program; not served\n")) << r.out;
  EXPECT_TRUE(contains(summary_line(r.out, serial_of(0)), " done ")) << r.out;
  EXPECT_TRUE(contains(r.out, "1 of 4 units done\n")) << r.out;
  EXPECT_EQ(application(0, 4), "VTR-FAN");
}

// save-constants with {serial}: one file a unit, named by its serial
// number; a serial number that is no file name (it would lead out of the
// folder) is refused for that unit alone.
TEST_F(ManyUnits, SerialInTheFileNameMakesOneFileAUnit) {
  make_unit(2, "../escape");
  const fs::path saves = tmp / "saves";
  fs::create_directories(saves);
  auto r = run_ctl({"--all-units", "--no-record", "save-constants", (saves / "{serial}").string()},
                   env(3));
  EXPECT_EQ(r.status, 2) << r.out;
  for (int device : {0, 1}) {
    const std::string saved = read_file(saves / (serial_of(device) + ".cst"));
    EXPECT_TRUE(contains(saved, "Application - VTR-PUMP")) << device;
  }
  EXPECT_TRUE(contains(summary_line(r.out, "../escape"), "refused")) << r.out;
  EXPECT_TRUE(contains(r.out, "the serial number cannot be part of a file name")) << r.out;
  EXPECT_FALSE(fs::exists(tmp / "escape.cst"));
  EXPECT_FALSE(fs::exists(tmp / "escape"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(saves)) ++files;
  EXPECT_EQ(files, 2u);
}

// A recipe's steps in order on each unit, each recorded with the recipe's
// name and SHA-256; verify reads back what the steps wrote.
TEST_F(ManyUnits, ProvisionRunsTheRecipeOnEachUnit) {
  const std::string text =
      "application = \"VTR-PUMP\"\n"
      "[[step]]\nfirmware = \"" +
      kPumpHex +
      "\"\n"
      "[[step]]\nconstants = \"" +
      kPumpCst +
      "\"\n"
      "[[step]]\nset = [\"Pressure sensor offset\", \"5\"]\n"
      "[[step]]\nverify = true\n";
  const fs::path recipe = file("line.toml", text);
  // The units hold another application first.
  ASSERT_EQ(run_ctl({"--all-units", "--no-record", "load-firmware", kFanHex}, env(2)).status, 0);
  auto r = run_ctl({"--all-units", "provision", recipe.string()}, env(2));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (int device = 0; device < 2; ++device) {
    EXPECT_EQ(application(device, 2), "VTR-PUMP");
    EXPECT_EQ(
        run_ctl({"--device", std::to_string(device), "get", "Pressure sensor offset"}, env(2)).out,
        "5\n");
    EXPECT_TRUE(contains(r.out, serial_of(device) + " | Step 4 of 4: verify\n")) << r.out;
    // The set step changed a byte of the file: it differs, and verify says
    // so, and why that is no fault.
    EXPECT_TRUE(contains(r.out, serial_of(device) +
                                    " | Verify: 0101 Pressure sensor offset: the unit holds 05, "
                                    "the file 00, as step 3 set it\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, serial_of(device) +
                                    " | Verify: the unit holds VTR-PUMP; its bytes compared with "
                                    "VTR-PUMP.cst (step 2): 1 of 20 differs, set by step 3\n"))
        << r.out;
    EXPECT_EQ(
        run_ctl({"--device", std::to_string(device), "diff-constants", kPumpCst}, env(2)).status,
        1);
  }
  // Each step's rows name the recipe, its SHA-256 and the step.
  const std::string sha = sha256_hex(text);
  auto history = run_ctl({"history", "--json-lines", "--serial", serial_of(1)}, env(2));
  std::vector<std::string> messages;
  for (const json& row : events_of(history.out))
    if (contains(row["message"].get<std::string>(), "recipe"))
      messages.push_back(row["operation"].get<std::string>() + ": " +
                         row["message"].get<std::string>());
  const std::string note = "(recipe line.toml, SHA-256 " + sha + ", step ";
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "byte write: Byte written. " + note + "3)",
                          "constants load: Loading complete.  Errors = 0 " + note + "2)",
                          "firmware load: Loading complete.  Errors = 0 " + note + "1)"}))
      << history.out;
}

// verify says what the unit does not hold: a worn cell the constants step
// could not change, another application than the recipe's.
TEST_F(ManyUnits, ProvisionVerifySaysWhatTheUnitDoesNotHold) {
  ASSERT_EQ(run_ctl({"--no-record", "load-firmware", kPumpHex}, env(1)).status, 0);
  ASSERT_EQ(run_ctl({"--no-record", "write", "258", "0x55"}, env(1)).status, 0);
  // A set after the constants: a byte that differs for a reason, beside one
  // that does not.
  const fs::path worn =
      file("worn.toml", "application = \"VTR-PUMP\"\n[[step]]\nconstants = \"" + kPumpCst +
                            "\"\n[[step]]\nset = [\"Pressure sensor offset\", "
                            "\"5\"]\n[[step]]\nverify = true\n");
  auto r = run_ctl({"provision", worn.string()}, env(1, "worn=258"));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(
      r.out, serial_of(0) + " | Verify: 0102 Speed trim: the unit holds 55, the file 01\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, serial_of(0) +
                                  " | Verify: the unit holds VTR-PUMP; its bytes compared with "
                                  "VTR-PUMP.cst (step 1): 2 of 20 differ, 1 of them set by "
                                  "step 2\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, serial_of(0) +
                                  " | Verify: 0101 Pressure sensor offset: the unit holds 05, "
                                  "the file 00, as step 2 set it\n"))
      << r.out;
  ASSERT_EQ(run_ctl({"--no-record", "load-firmware", kFanHex}, env(1)).status, 0);
  const fs::path other =
      file("other.toml", "application = \"VTR-PUMP\"\n[[step]]\nverify = true\n");
  r = run_ctl({"provision", other.string()}, env(1));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, serial_of(0) + " | Verify: the unit holds VTR-FAN, not VTR-PUMP\n"))
      << r.out;
}

// A malformed recipe, or a step whose file or constant cannot be used, is
// refused with the line at fault before any unit is touched: no exchange.
TEST_F(ManyUnits, ABadRecipeIsRefusedBeforeAnyUnitIsTouched) {
  const std::string head = "application = \"VTR-PUMP\"\n";
  const std::string bad_hex = file("bad.hex", ":10000000FFFF\n:00000001FF\n").string();
  const std::string bad_cst = file("bad.cst", "Application - VTR-PUMP\n:0201000\n").string();
  const std::string no_header = file("plain.hex", ":0100000000FF\n:00000001FF\n").string();
  const std::string no_line = file("plain.cst", ":0201000301FFFF\n:00000001FF\n").string();
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {head + "[[step]]\nfirmware = \"" + kFanHex + "\"\n[[step]\n", "r.toml: line 4: "},
      {head + "[[step]]\nfirmware = \"missing.hex\"\n", "r.toml: line 3: "},
      {head + "[[step]]\nflash = \"x.hex\"\n",
       "r.toml: line 3: unknown step \"flash\"; a step is one of firmware, constants, set, "
       "verify"},
      {head + "[[step]]\nfirmware = \"" + bad_hex + "\"\n", "r.toml: line 3: bad.hex: line 1: "},
      {head + "[[step]]\nconstants = \"" + bad_cst + "\"\n", "r.toml: line 3: "},
      {head + "\n[[step]]\nverify = true\n[[step]]\nset = [\"Nachlauf\", \"3\"]\n",
       "r.toml: line 6: no constant is named \"Nachlauf\""},
      {head + "[[step]]\nset = [\"Pressure sensor offset\", \"500\"]\n",
       "r.toml: line 3: \"Pressure sensor offset\": 500 lies outside the limits"},
      {"[[step]]\nverify = true\n", "r.toml: line 1: the recipe needs application = "},
      // Every file against the recipe's application: the HEX image by the
      // application its header names, the constants file by its
      // "Application - " line.
      {head + "[[step]]\nfirmware = \"" + kFanHex + "\"\n",
       "r.toml: line 3: VTR-FAN.hex holds the application VTR-FAN, not the recipe's VTR-PUMP\n"},
      {head + "[[step]]\nfirmware = \"" + no_header + "\"\n",
       "r.toml: line 3: plain.hex names no application (no header at 1000), not the recipe's "
       "VTR-PUMP\n"},
      {head + "[[step]]\nconstants = \"" + kFanCst + "\"\n",
       "r.toml: line 3: VTR-FAN.cst holds the constants of VTR-FAN, not the recipe's "
       "VTR-PUMP\n"},
      {head + "[[step]]\nconstants = \"" + no_line + "\"\n",
       "r.toml: line 3: plain.cst names no application (no \"Application - \" line), not the "
       "recipe's VTR-PUMP\n"},
  };
  for (const auto& c : cases) {
    const fs::path recipe = file("r.toml", c.text);
    fs::remove(unit.trace());
    auto r = run_ctl({"--all-units", "provision", recipe.string()}, env(2));
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_TRUE(r.err.starts_with("vantrelctl: " + c.message)) << c.text << "\n" << r.err;
    EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_FALSE(fs::exists(unit.trace())) << "an exchange happened: " << c.text;
  }
}

// Every fault of a recipe is said at once, in the recipe's order, each with
// its line: fixing one does not reveal the next only on the next run.
TEST_F(ManyUnits, EveryFaultOfARecipeIsSaidAtOnce) {
  const std::string text =
      "application = \"VTR-PUMP\"\n"
      "colour = \"red\"\n"
      "[[step]]\nflash = \"x.hex\"\n"
      "[[step]]\nfirmware = \"" +
      kFanHex +
      "\"\n"
      "[[step]]\nconstants = \"missing.cst\"\n"
      "[[step]]\nconstants = \"" +
      kFanCst +
      "\"\n"
      "[[step]]\nset = [\"Pressure sensor offset\", \"500\"]\n"
      "[[step]]\nset = [\"Nachlauf\", \"3\"]\n"
      "[[step]]\nverify = true\n";
  const fs::path recipe = file("r.toml", text);
  auto r = run_ctl({"--all-units", "provision", recipe.string()}, env(2));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = lines_of(r.err);
  const std::vector<std::string> starts = {
      "vantrelctl: r.toml: line 2: unknown key \"colour\"",
      "vantrelctl: r.toml: line 4: unknown step \"flash\"",
      "vantrelctl: r.toml: line 6: VTR-FAN.hex holds the application VTR-FAN, not the recipe's "
      "VTR-PUMP",
      "vantrelctl: r.toml: line 8: Cannot open the file ",
      "vantrelctl: r.toml: line 10: VTR-FAN.cst holds the constants of VTR-FAN, not the recipe's "
      "VTR-PUMP",
      "vantrelctl: r.toml: line 12: \"Pressure sensor offset\": 500 lies outside the limits",
      "vantrelctl: r.toml: line 14: no constant is named \"Nachlauf\""};
  ASSERT_EQ(lines.size(), starts.size()) << r.err;
  for (std::size_t i = 0; i < starts.size(); ++i)
    EXPECT_TRUE(lines[i].starts_with(starts[i])) << lines[i];
  EXPECT_FALSE(fs::exists(unit.trace())) << "an exchange happened";
}

// A command's own file that cannot be used is refused the same way, with the
// line at fault, before any unit is touched.
TEST_F(ManyUnits, ABadFileIsRefusedBeforeAnyUnitIsTouched) {
  const std::string bad_hex = file("bad.hex", ":10000000FFFF\n:00000001FF\n").string();
  const std::string bad_cst = file("bad.cst", "Application - VTR-PUMP\n:0201000\n").string();
  const std::vector<std::string> cases[] = {
      {"load-firmware", bad_hex, "bad.hex: line 1: "},
      {"load-constants", bad_cst, "Error in file bad.cst at line 2 - "},
      {"diff-constants", bad_cst, "Error in file bad.cst at line 2 - "},
  };
  for (const auto& c : cases) {
    auto r = run_ctl({"--all-units", c[0], c[1]}, env(2));
    EXPECT_EQ(r.status, 2) << c[0];
    EXPECT_TRUE(r.err.starts_with("vantrelctl: " + c[2])) << c[0] << "\n" << r.err;
    EXPECT_NE(r.err.find("; no unit was touched"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c[0];
    EXPECT_FALSE(fs::exists(unit.trace())) << "an exchange happened: " << c[0];
  }
}

// --json-lines: every line one JSON object; each unit begins (with its
// child's process id) and ends, its progress in tenths and its log lines
// between the two, and the summary last with the worst status. Each unit's
// progress and log must come, not only be well formed when they do.
TEST_F(ManyUnits, JsonLinesGiveEveryEventAsAnObject) {
  auto r = run_ctl({"--all-units", "--json-lines", "load-firmware", kFanHex},
                   env(3, "latency_us=300;fail=read_status@100;fail_device=2"));
  EXPECT_EQ(r.status, 3);
  const std::vector<json> events = events_of(r.out);
  ASSERT_FALSE(events.empty());
  std::map<std::string, int> begun, ended, step_ended;
  std::map<std::string, std::vector<int>> percents;
  std::map<std::string, std::vector<std::string>> logs;
  for (const json& e : events) {
    const std::string name = e["event"], serial = e.value("serial", "");
    if (name == "unit-begins") {
      ++begun[serial];
      EXPECT_TRUE(e["pid"].is_number() && e["pid"].get<int>() > 0) << e;
    }
    // What a unit reports comes between its beginning and its end.
    if (name == "progress" || name == "log" || name == "step-ends") {
      EXPECT_TRUE(begun[serial] == 1 && ended[serial] == 0) << e;
    }
    if (name == "unit-ends") {
      ++ended[serial];
      EXPECT_EQ(e["status"], serial == serial_of(2) ? 3 : 0) << e;
      EXPECT_EQ(e["result"], serial == serial_of(2) ? "unit failed" : "done") << e;
    }
    if (name == "step-ends") {
      ++step_ended[serial];
      EXPECT_EQ(e["step"], "load-firmware");
    }
    if (name == "progress") {
      EXPECT_EQ(e["step"], "load-firmware");
      percents[serial].push_back(e["percent"].get<int>());
    }
    if (name == "log") logs[serial].push_back(e["text"].get<std::string>());
  }
  const std::map<std::string, int> each = {{serial_of(0), 1}, {serial_of(1), 1}, {serial_of(2), 1}};
  EXPECT_EQ(begun, each);
  EXPECT_EQ(ended, each);
  EXPECT_EQ(step_ended, each);
  for (int device = 0; device < 3; ++device) {
    const std::string serial = serial_of(device);
    SCOPED_TRACE(serial);
    // From 0, rising by tenths; to 100 for a load that completed, short of
    // it for the one that failed.
    const std::vector<int>& p = percents[serial];
    ASSERT_GE(p.size(), device == 2 ? 1u : 2u) << r.out;
    EXPECT_EQ(p.front(), 0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(p[i] % 10, 0) << p[i];
      if (i > 0) {
        EXPECT_GT(p[i], p[i - 1]);
      }
    }
    EXPECT_EQ(p.back() == 100, device != 2) << p.back();
    const std::vector<std::string>& lines = logs[serial];
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_EQ(lines.front(), "Erase Flash OK.");
    if (device != 2) {
      EXPECT_EQ(lines.back(), "Loading complete.  Errors = 0");
    }
  }
  const json& summary = events.back();
  EXPECT_EQ(summary["event"], "summary");
  EXPECT_EQ(summary["status"], 3);
  ASSERT_EQ(summary["units"].size(), 3u);
  EXPECT_TRUE(contains(summary["units"][2]["message"], "Error reading from USB")) << summary;
}

// Ctrl-C (or SIGTERM, SIGHUP) stops every child between two exchanges:
// each load is recorded as interrupted by what the parent got, and the
// parent ends as the signal ends it, after the table. The signal goes to the
// parent only once both children are under way.
TEST_F(ManyUnits, AnInterruptStopsEveryUnitBetweenExchanges) {
  const struct {
    int signal_number;
    std::string message;
  } cases[] = {{SIGINT, "Interrupted by SIGINT (Ctrl-C)."},
               {SIGTERM, "Interrupted by SIGTERM."},
               {SIGHUP, "Interrupted by SIGHUP."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove_all(unit.data());
    auto p = spawn_ctl({"--all-units", "load-firmware", kFanHex}, env(2, "latency_us=3000"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto under_way = [&] {
      const std::string out = read_file(p.io / "out");
      return contains(out, serial_of(0) + " | Erase Flash OK.\n") &&
             contains(out, serial_of(1) + " | Erase Flash OK.\n");
    };
    while (!under_way() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!under_way()) kill(p.pid, SIGKILL);
    ASSERT_TRUE(under_way()) << wait_ctl(p).out;
    kill(p.pid, c.signal_number);
    auto r = wait_ctl(p);
    EXPECT_EQ(r.status, 128 + c.signal_number) << r.out << r.err;
    for (int device = 0; device < 2; ++device)
      EXPECT_TRUE(contains(summary_line(r.out, serial_of(device)), "interrupted")) << r.out;
    auto history = run_ctl({"history", "--json-lines"}, env(2));
    const std::vector<json> rows = events_of(history.out);
    ASSERT_EQ(rows.size(), 2u) << history.out;
    for (const json& row : rows) {
      EXPECT_EQ(row["result"], "interrupted") << row;
      EXPECT_EQ(row["message"], c.message) << row;
    }
  }
}

// What does not go with many units is a usage error, before any unit is
// asked.
TEST_F(ManyUnits, OptionsThatDoNotFitAreRefused) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--all-units", "read", "300"}, "read serves one unit at a time; --all-units is for info, "},
      {{"--serial", "A,B", "history"}, "history serves one unit at a time; a list of serial "},
      {{"--all-units", "--device", "1", "info"}, "--all-units and --device choose the units both"},
      {{"--all-units", "--json", "info"}, "--json is one unit's document; for many units"},
      {{"--serial", "A,,B", "info"}, "--serial needs serial numbers"},
      {{"--serial", "A,B,A", "info"}, "--serial names A twice"},
      // A team backup is one unit's constants; and a unit's own process
      // does not reach the team's server.
      {{"--all-units", "load-constants", "--backup", kBackupId},
       "--backup loads the backup of the one unit it was taken from; name that unit with "
       "--serial SN or --device N"},
      {{"--serial", "A,B", "load-constants", "--backup", kBackupId},
       "--backup loads the backup of the one unit it was taken from; name that unit with "
       "--serial SN or --device N"},
      {{"--device", "0", "--json-lines", "load-constants", "--backup", kBackupId},
       "--json-lines runs the unit in a process of its own, which does not reach the "
       "team's server that --backup is fetched from; give one"},
  };
  for (const auto& c : cases) {
    auto r = run_ctl(c.args, env(2));
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(r.err.starts_with("vantrelctl: " + c.message))
        << ::testing::PrintToString(c.args) << r.err;
  }
  EXPECT_FALSE(fs::exists(unit.trace()));
}
