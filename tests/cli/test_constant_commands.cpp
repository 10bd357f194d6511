#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/file_io.h"
#include "ctl_runner.h"
#include "support/sim_unit.h"

using namespace vantrel::test;

namespace {

// The writes of a trace file, as "W 257 0x85".
std::vector<std::string> writes(const std::filesystem::path& trace) {
  std::vector<std::string> out;
  for (const std::string& e : exchanges(requests_in(trace)))
    if (e.rfind("W ", 0) == 0) out.push_back(e);
  return out;
}

}  // namespace

class ConstantCommands : public ::testing::Test {
 protected:
  TempDir tmp;
  CtlUnit unit{tmp.path()};

  CtlResult ctl(const std::vector<std::string>& args, const std::string& settings = "") {
    return run_ctl(args, unit.env(settings));
  }
  std::vector<std::string> written() {
    auto w = writes(unit.trace());
    std::filesystem::remove(unit.trace());
    return w;
  }
};

// Each kind: set with a value in each of its forms, the bytes the editor
// writes for it (both of a switched slider, switch byte first), then get
// prints the value back. The sample unit holds its defaults.
TEST_F(ConstantCommands, SetThenGetRoundTripsEveryKind) {
  struct {
    std::vector<std::string> set;
    std::vector<std::string> writes;
    const char* got;
  } cases[] = {
      {{"Alarm relay enables", "01000001"}, {"W 256 0x41"}, "01000001"},
      {{"alarm relay enables", "+Leak detected", "-0", "+Phase loss"}, {"W 256 0x50"}, "01010000"},
      {{"Pressure sensor offset", "-12"}, {"W 257 0x8C"}, "-12"},
      {{"Pressure sensor offset", "+50"}, {"W 257 0x32"}, "50"},
      {{"Speed trim", "second", "-20"}, {"W 258 0x00", "W 259 0x94"}, "second -20"},
      {{"Speed trim", "Automatic trim"}, {"W 258 0x01", "W 259 0x94"}, "first -20"},
      {{"Rotation direction", "Counter-clockwise"}, {"W 260 0x00"}, "second"},
      {{"Rotation direction", "first"}, {"W 260 0x01"}, "first"},
  };
  for (const auto& c : cases) {
    written();
    auto r = ctl([&] {
      std::vector<std::string> a{"set"};
      a.insert(a.end(), c.set.begin(), c.set.end());
      return a;
    }());
    EXPECT_EQ(r.status, 0) << c.set[1] << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(c.got) + "\n");  // what the unit now holds, as get prints it
    EXPECT_EQ(written(), c.writes) << c.set[1];
    r = ctl({"get", c.set[0]});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.got) + "\n");
    EXPECT_TRUE(written().empty());
  }
}

// Refusals write nothing: a value outside the limits (1), a value in no
// form of the kind or a name no constant answers to (2).
TEST_F(ConstantCommands, RefusalsWriteNothing) {
  struct {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"set", "Pressure sensor offset", "51"},
       1,
       "vantrelctl: \"Pressure sensor offset\": 51 lies outside the limits -50..50; nothing was "
       "written\n"},
      {{"set", "Speed trim", "second", "-21"},
       1,
       "vantrelctl: \"Speed trim\": -21 lies outside the limits -20..20; nothing was written\n"},
      {{"set", "Start delay", "ten"},
       2,
       "vantrelctl: \"Start delay\": the value is a whole number (see vantrelctl --help)\n"},
      {{"set", "Control mode", "both"},
       2,
       "vantrelctl: \"Control mode\": the value is first or second, or the setting's first line "
       "(see vantrelctl --help)\n"},
      {{"set", "Alarm relay enables", "1"},
       2,
       "vantrelctl: \"Alarm relay enables\": bits are eight binary digits (bit 7 first), or "
       "changes such as +NAME and -NAME (a bit's name or its number 0..7) (see vantrelctl "
       "--help)\n"},
      {{"set", "Alarm relay enables", "0101"}, 2, nullptr},
      {{"set", "Alarm relay enables", "Dry", "running"}, 2, nullptr},
      {{"set", "Speed", "5"},
       2,
       "vantrelctl: no constant is named \"Speed\"; the nearest: \"Speed trim\", \"Start delay\", "
       "\"Control mode\", \"Dry run protection\", \"Alarm relay enables\" (see vantrelctl "
       "--help)\n"},
      {{"get", "Dry run"},
       2,
       "vantrelctl: no constant is named \"Dry run\"; the nearest: \"Dry run protection\", "
       "\"Speed trim\", \"Start delay\", \"Control mode\", \"Alarm relay enables\" (see vantrelctl "
       "--help)\n"},
      {{"set", "Speed trim"}, 2, nullptr},
      {{"get"}, 2, nullptr},
  };
  for (const auto& c : cases) {
    written();
    auto r = ctl(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    if (c.err) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(written().empty()) << c.args[1];
  }
}

// A worn cell keeps its old byte: set reads it back and says so.
TEST_F(ConstantCommands, SetReportsAByteTheUnitDidNotKeep) {
  auto r = ctl({"set", "Speed trim", "second", "7"}, "worn=259");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vantrelctl: address 259 holds 0x85 after writing 0x07: the unit did not keep it\n");
  EXPECT_EQ(ctl({"get", "Speed trim"}).out, "second -5\n");
}

// A set is recorded as the byte writes it makes, unless --no-record; the
// record's own exchanges ('v', 's', the old value's 'R') add no 'W'.
TEST_F(ConstantCommands, SetIsRecordedByteByByte) {
  written();
  auto r = ctl({"set", "Speed trim", "second", "-20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(written(), (std::vector<std::string>{"W 258 0x00", "W 259 0x94"}));
  r = ctl({"history"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  byte write  done  0103: 85 -> 94"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  byte write  done  0102: 01 -> 00"), std::string::npos) << r.out;

  ASSERT_EQ(ctl({"--no-record", "set", "Speed trim", "second", "-19"}).status, 0);
  EXPECT_EQ(written(), (std::vector<std::string>{"W 258 0x00", "W 259 0x93"}));
  EXPECT_EQ(ctl({"history"}).out, r.out);
}

// A copy of the tool with definitions of its own beside it: one constant
// lies at an address outside the EEPROM (0..2047). It alone is refused, by
// name, with nothing read or written for it; the others stay usable.
TEST_F(ConstantCommands, AConstantOutsideTheEepromIsRefusedByName) {
  const std::filesystem::path exe = tmp.path() / std::filesystem::path(VANTRELCTL).filename();
  std::filesystem::copy_file(VANTRELCTL, exe);
  std::string defs =
      read_file(std::filesystem::path(VANTREL_SAMPLES_DIR) / "VTR-PUMP" / "VTR-PUMP.def");
  const std::string at = "Byte 257, signed\r\nD8SL1\r\nADDRESS\r\n257\r\n";
  ASSERT_NE(defs.find(at), std::string::npos);
  defs.replace(defs.find(at), at.size(), "Byte 257, signed\r\nD8SL1\r\nADDRESS\r\n-1\r\n");
  write_file(tmp.path() / "VTR-PUMP.def", defs);
  auto run = [&](const std::vector<std::string>& args) {
    CtlProcess p = spawn_ctl(args, unit.env(), "", exe.string());
    return wait_ctl(p);
  };
  const std::string refused =
      "Error - Constant \"Pressure sensor offset\" cannot be edited: the address -1 lies outside "
      "the EEPROM (0..2047).";
  written();
  auto r = run({"set", "Pressure sensor offset", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrelctl: " + refused + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(written().empty());
  r = run({"constants"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("at -1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Pressure sensor offset: D8SL1 cannot be read: the address -1 lies "
                       "outside the EEPROM (0..2047)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Speed trim: D8SL2 at 258,259: "), std::string::npos) << r.out;
  r = run({"set", "Start delay", "12"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(written(), (std::vector<std::string>{"W 261 0x0C"}));
}

// The definitions' names are Windows-1252; typed in UTF-8, names and bit
// names with letters beyond ASCII (and the euro sign, which Latin-1 lacks)
// are found, in any case. The program runs beside definitions of such names.
TEST_F(ConstantCommands, NamesWithLettersBeyondAscii) {
  const std::filesystem::path app = tmp.path() / "app";
  std::filesystem::create_directories(app);
  std::filesystem::copy_file(VANTRELCTL, app / "vantrelctl");
  std::filesystem::copy_file(std::string(VANTREL_FIXTURES_DIR) + "/cli-accented/VTR-PUMP.def",
                             app / "VTR-PUMP.def");
  struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    std::vector<std::string> writes;
  } cases[] = {
      {{"get", "Drück-Alarme"}, 0, "00101111\n", {}},
      {{"get", "ÖL-TEMP"}, 0, "0\n", {}},
      {{"set", "Öl-Temp", "-12"}, 0, "-12\n", {"W 257 0x8C"}},
      {{"set", "drück-alarme", "+Überdruck", "-Öl-Temp"}, 0, "00100111\n", {"W 256 0x27"}},
      {{"get", "Zähler €"}, 0, "10\n", {}},
      {{"set", "zähler €", "7"}, 0, "7\n", {"W 261 0x07"}},
  };
  for (const auto& c : cases) {
    written();
    CtlProcess p = spawn_ctl(c.args, unit.env(), "", (app / "vantrelctl").string());
    const CtlResult r = wait_ctl(p);
    EXPECT_EQ(r.status, c.status) << c.args[1] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(written(), c.writes) << c.args[1];
  }
  // A name not there is quoted back as typed. A character Windows-1252
  // lacks names no constant: it once became '?' and set "Nachlauf?".
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"get", "Drück"},
       "vantrelctl: no constant is named \"Drück\"; the nearest: \"Drück-Alarme\", \"Öl-Temp\", "
       "\"Zähler €\", \"Nachlauf?\" (see vantrelctl --help)\n"},
      {{"set", "Nachlauf☃", "5"},
       "vantrelctl: \"Nachlauf☃\" holds a character that Windows-1252 does not have (see "
       "vantrelctl --help)\n"},
      {{"set", "Drück-Alarme", "+Öl☃Temp"},
       "vantrelctl: \"+Öl☃Temp\" holds a character that Windows-1252 does not have (see "
       "vantrelctl --help)\n"},
  };
  for (const auto& [args, message] : refused) {
    CtlProcess p = spawn_ctl(args, unit.env(), "", (app / "vantrelctl").string());
    const CtlResult r = wait_ctl(p);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(written(), std::vector<std::string>{}) << args[1];
  }
}

namespace {

const std::string kPumpCst = std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.cst";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// --only and --except write the bytes of the constants chosen (a constant's
// bytes together), in file order, and say what the file holds that was not
// written; the row names the constants loaded.
TEST_F(ConstantCommands, LoadWritesOnlyTheConstantsChosen) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> writes;  // empty: the count below
    std::size_t count;
    std::string not_loaded;
    std::string row;
  } cases[] = {
      {{"--only", "speed TRIM"},
       {"W 258 0x01", "W 259 0x85"},
       2,
       "Not loaded: Alarm relay enables, Pressure sensor offset, Rotation direction, Start delay, "
       "Digital input polarity, Dry run protection, Control mode\n"
       "Not loaded: 10 bytes outside any constant\n",
       "Constants loaded: Speed trim."},
      {{"--only", "Rotation direction,Pressure sensor offset"},
       {"W 257 0x00", "W 260 0x01"},
       2,
       "Not loaded: Alarm relay enables, Speed trim, Start delay, Digital input polarity, Dry run "
       "protection, Control mode\n"
       "Not loaded: 10 bytes outside any constant\n",
       "Constants loaded: Rotation direction, Pressure sensor offset."},
      {{"--except", "Speed trim", "--except", "Alarm relay enables"},
       {},
       17,
       "Not loaded: Alarm relay enables, Speed trim\n",
       "All constants but: Speed trim, Alarm relay enables."},
  };
  for (const auto& c : cases) {
    written();
    std::vector<std::string> args = {"load-constants", kPumpCst};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = ctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> w = written();
    if (!c.writes.empty()) {
      EXPECT_EQ(w, c.writes) << c.options[1];
    }
    EXPECT_EQ(w.size(), c.count) << c.options[1];
    for (const std::string& e : w)
      EXPECT_TRUE(c.options[0] == "--only" ||
                  (e.rfind("W 258 ", 0) && e.rfind("W 259 ", 0) && e.rfind("W 256 ", 0)))
          << e;
    EXPECT_TRUE(r.out.ends_with("Loading complete.  Errors = 0\n" + c.not_loaded))
        << r.out << r.err;
    const auto h = ctl({"history", "--limit", "1"});
    EXPECT_TRUE(has(h.out, "Loading complete.  Errors = 0 " + c.row)) << h.out;
  }
}

// A name no constant answers to is a usage error naming it and the nearest
// name, before anything is written or backed up.
TEST_F(ConstantCommands, AnUnknownNameInTheSelectionWritesNothing) {
  for (const char* option : {"--only", "--except"}) {
    written();
    const auto r = ctl({"load-constants", kPumpCst, option, "Speed trim,Speed trimm"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with(std::string("vantrelctl: ") + option +
                                  ": no constant is named \"Speed trimm\"; the nearest: "
                                  "\"Speed trim\""))
        << r.err;
    EXPECT_TRUE(r.err.ends_with("(see vantrelctl --help)\n")) << r.err;
    EXPECT_TRUE(written().empty());
  }
  EXPECT_EQ(ctl({"backups"}).out, "");
  EXPECT_EQ(ctl({"load-constants", kPumpCst, "--only", "a", "--except", "b"}).status, 2);
  EXPECT_EQ(ctl({"load-constants", kPumpCst, "--only", "a,,b"}).status, 2);
}

// A dry run lists by constant what a load would write and writes, backs up
// and records nothing: status 1 when something would be written.
TEST_F(ConstantCommands, DryRunListsByConstantAndWritesNothing) {
  ASSERT_EQ(ctl({"set", "Speed trim", "first", "-20"}).status, 0);
  ASSERT_EQ(ctl({"write", "270", "7"}).status, 0);
  const std::size_t rows = line_count(ctl({"history"}).out);
  written();
  auto r = ctl({"load-constants", kPumpCst, "--dry-run"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "Speed trim: unit first -20, file first -5\n"
            "  0103 (259)  file 85  unit 94\n"
            "Outside any constant:\n"
            "  010E (270)  file 00  unit 07\n"
            "2 bytes differ\n20 bytes compared\n");
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(ctl({"backups"}).out, "");
  EXPECT_EQ(line_count(ctl({"history"}).out), rows);
  // diff-constants lists the same.
  EXPECT_EQ(ctl({"diff-constants", kPumpCst}).out, r.out);

  r = ctl({"load-constants", kPumpCst, "--dry-run", "--only", "Rotation direction"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 bytes differ\n1 byte compared\n");
  r = ctl({"load-constants", kPumpCst, "--dry-run", "--except", "Speed trim"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("Outside any constant:\n")) << r.out;
  EXPECT_EQ(ctl({"load-constants", kPumpCst, "--dry-run", "--verify"}).status, 2);

  // A malformed file is refused with the load's status; a dry run's refusal
  // records nothing.
  const std::string bad = (tmp.path() / "bad.cst").string();
  write_file(bad, "Application - VTR-PUMP\r\n:0101050314FF\r\n:01010503\r\n");
  r = ctl({"load-constants", bad, "--dry-run"});
  EXPECT_NE(r.out.find("Error in file bad.cst at line 3 - "), std::string::npos) << r.out;
  EXPECT_EQ(r.status, ctl({"--no-record", "load-constants", bad}).status);
  EXPECT_EQ(line_count(ctl({"history"}).out), rows);
  EXPECT_TRUE(written().empty());
}

// set NAME default writes what the definitions give; constants --changed
// lists only the constants away from it.
TEST_F(ConstantCommands, DefaultsByName) {
  auto r = ctl({"constants", "--changed"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "") << "the sample unit holds its defaults";
  ASSERT_EQ(ctl({"set", "Pressure sensor offset", "-12"}).status, 0);
  ASSERT_EQ(ctl({"set", "Rotation direction", "second"}).status, 0);
  r = ctl({"constants", "--changed"});
  ASSERT_EQ(line_count(r.out), 2u) << r.out;
  EXPECT_TRUE(r.out.starts_with("Pressure sensor offset: ")) << r.out;
  EXPECT_TRUE(has(r.out, "\nRotation direction: ")) << r.out;
  r = ctl({"constants", "--changed", "--json"});
  EXPECT_TRUE(has(r.out, "Rotation direction") && !has(r.out, "Speed trim")) << r.out;

  written();
  r = ctl({"set", "pressure sensor offset", "DEFAULT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(written(), std::vector<std::string>{"W 257 0x00"});
  ASSERT_EQ(ctl({"set", "Rotation direction", "default"}).status, 0);
  EXPECT_EQ(ctl({"constants", "--changed"}).out, "");
}

// A constants file without the unit: get and set --file work on the file
// (set writes back only the digits of the bytes it changed), diff-constants
// --against compares two files by constant. No driver library is loaded:
// the one named does not exist.
class FileCommands : public ::testing::Test {
 protected:
  TempDir tmp;
  std::filesystem::path file = tmp.path() / "tuning.cst";
  std::string original;
  void SetUp() override {
    std::filesystem::copy_file(std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.cst", file);
    original = read_file(file);
  }
  CtlResult ctl(std::vector<std::string> args) {
    return run_ctl(args, {{"VANTREL_USB_LIBRARY", (tmp.path() / "no-such-library.so").string()}});
  }
  // The sample file with the digits of byte `address` (256..271) as `digits`.
  std::string with(std::string text, int address, const char* digits) {
    text.replace(text.find(":10010003") + 9 + 2 * static_cast<std::size_t>(address - 256), 2,
                 digits);
    return text;
  }
  std::filesystem::path write(const char* name, const std::string& text) {
    std::filesystem::path path = tmp.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(FileCommands, GetAndSetWorkOnTheFile) {
  auto r = ctl({"get", "Start delay", "--file", file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "10\n");
  r = ctl({"set", "Speed trim", "second", "-7", "--file", file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "second -7\n");
  EXPECT_EQ(read_file(file), with(with(original, 258, "00"), 259, "87"));
  EXPECT_EQ(ctl({"get", "speed trim", "--file", file.string()}).out, "second -7\n");
  r = ctl({"set", "Speed trim", "default", "--file", file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(file), original);
}

// A file made read-only (chmod a-w) is refused with a message that says so,
// also for root, and left as it was; so is a constants file saved from the
// unit over it.
TEST_F(FileCommands, AReadOnlyFileIsRefusedAndKept) {
  namespace fs = std::filesystem;
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const CtlResult r = ctl({"set", "Start delay", "5", "--file", file.string()});
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("cannot replace the file " + file.string() + ": it is read-only"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(file), original);
}

// The processes among `pids` that wait for a lock (flock), as the
// kernel lists them.
static int waiting_for_a_lock(const std::vector<int>& pids) {
  std::ifstream locks("/proc/locks");
  int waiting = 0;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line.substr(line.find(':') + 1));
    std::string arrow, kind, advisory, mode;
    int pid = 0;
    if (fields >> arrow >> kind >> advisory >> mode >> pid && arrow == "->" && kind == "FLOCK" &&
        std::find(pids.begin(), pids.end(), pid) != pids.end())
      ++waiting;
  }
  return waiting;
}

// Two set --file on one file at once: both have read the file and wait for
// its lock (held here meanwhile); let go, each in turn reads the file again
// under the lock, so both changes are in it, round after round.
TEST_F(FileCommands, TwoSetsAtOnceLoseNeitherChange) {
  const std::map<std::string, std::string> env{
      {"VANTREL_USB_LIBRARY", (tmp.path() / "no-such-library.so").string()}};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
    auto held = std::make_unique<vantrel::FileLock>();
    std::string error;
    ASSERT_TRUE(held->lock(file, error)) << error;
    CtlProcess delay = spawn_ctl({"set", "Start delay", "5", "--file", file.string()}, env);
    CtlProcess trim =
        spawn_ctl({"set", "Speed trim", "second", "-7", "--file", file.string()}, env);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waiting_for_a_lock({delay.pid, trim.pid}) < 2 &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(waiting_for_a_lock({delay.pid, trim.pid}), 2) << "both wait for the file's lock";
    held.reset();
    const CtlResult first = wait_ctl(delay), second = wait_ctl(trim);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(ctl({"get", "Start delay", "--file", file.string()}).out, "5\n");
    EXPECT_EQ(ctl({"get", "Speed trim", "--file", file.string()}).out, "second -7\n");
  }
}

// A setting byte outside the constant's choices (an unprogrammed 0xFF) is
// named as such by get and diff-constants, never as the first setting.
TEST_F(FileCommands, ASettingByteOutsideTheChoicesIsNamedAsSuch) {
  const auto unset = write("unset.cst", with(with(original, 260, "FF"), 258, "07"));
  auto r = ctl({"get", "Rotation direction", "--file", unset.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "FF: no setting\n");
  EXPECT_EQ(ctl({"get", "Speed trim", "--file", unset.string()}).out, "07: no setting, -5\n");
  r = ctl({"diff-constants", file.string(), "--against", unset.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Rotation direction: against FF: no setting, file first\n"),
            std::string::npos)
      << r.out;
}

// Each refusal names the line or the name at fault and leaves the file as
// it was.
TEST_F(FileCommands, RefusalsChangeNothing) {
  const auto pump = [](const std::string& application) {
    return "Application - " + application + "\r\n:0101050314FF\r\n:00000001FF\r\n";
  };
  const auto bad = write("bad.cst", "Application - VTR-PUMP\r\n:0101050314FF\r\n:01010503\r\n");
  const auto none = write("none.cst", pump("VTR-NONE"));
  const auto unsafe = write("unsafe.cst", pump("../VTR-PUMP"));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"get", "Start delay", "--file", bad.string()}, 2, "Error in file bad.cst at line 3 - "},
      {{"set", "Start delay", "5", "--file", none.string()},
       2,
       "gives the application VTR-NONE that none.cst names: looked at "},
      {{"set", "Start delay", "5", "--file", unsafe.string()},
       2,
       "gives the application ../VTR-PUMP that unsafe.cst names: looked at "},
      {{"set", "Start delay", "61", "--file", file.string()},
       1,
       "\"Start delay\": 61 lies outside the limits 0..60; nothing was written"},
      {{"set", "Start delay", "soon", "--file", file.string()}, 2, "\"Start delay\": "},
      {{"set", "No such", "1", "--file", file.string()}, 2, "no constant is named \"No such\""},
      {{"get", "Start delay", "--file", file.string(), "--device", "0"},
       2,
       "--file works without a unit"},
      {{"diff-constants", file.string(), "--file", file.string()},
       2,
       "diff-constants takes no --file"},
      {{"get", "Start delay", "--file", file.string(), "--all-units"},
       2,
       "--file works without a unit"},
      {{"set", "Start delay", "5", "--file", file.string(), "--note", "by hand"},
       2,
       "--file records nothing for --note to go with"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CtlResult r = ctl(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(read_file(file), original);
}

TEST_F(FileCommands, DiffAgainstAnotherFileByConstant) {
  const auto other = write("other.cst", with(with(original, 261, "1E"), 257, "85"));
  auto r = ctl({"diff-constants", file.string(), "--against", other.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "Pressure sensor offset: against -5, file 0\n"
            "  0101 (257)  file 00  against 85\n"
            "Start delay: against 30, file 10\n"
            "  0105 (261)  file 0A  against 1E\n"
            "2 bytes differ\n"
            "20 bytes compared\n");
  EXPECT_EQ(ctl({"diff-constants", file.string(), "--against", file.string()}).status, 0);
  // The application is matched as everywhere: letter case and blanks at its
  // ends aside.
  std::string renamed = original;
  renamed.replace(renamed.find("VTR-PUMP"), 8, "vtr-pump \t");
  r = ctl({"diff-constants", file.string(), "--against", write("renamed.cst", renamed).string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 bytes differ\n20 bytes compared\n");

  // A byte only one of them holds is listed after the rest.
  std::string shorter = original;
  shorter.erase(shorter.find(":0401"), shorter.find(":00000001") - shorter.find(":0401"));
  const auto part = write("part.cst", shorter);
  r = ctl({"diff-constants", file.string(), "--against", part.string(), "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  std::string json = r.out;
  std::erase_if(json, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_NE(json.find("\"only_in_file\":[272,273,274,275],\"only_in_against\":[]"),
            std::string::npos)
      << r.out;
  r = ctl({"diff-constants", file.string(), "--against", part.string()});
  EXPECT_NE(r.out.find("Only in tuning.cst: 0110 (272), 0111 (273), 0112 (274), 0113 (275)\n"),
            std::string::npos)
      << r.out;
}

// Definitions whose file is not named after their application text (the
// text a file's "Application - " line holds): found beside the program by
// that text, or named with --definitions.
TEST_F(FileCommands, TheDefinitionsAreFoundByTheirApplicationText) {
  namespace fs = std::filesystem;
  const fs::path fixture = fs::path(VANTREL_FIXTURES_DIR) / "definitions-apart" / "pump-line-2.def";
  const fs::path app = tmp.path() / "app";
  fs::create_directories(app);
  fs::copy_file(VANTRELCTL, app / "vantrelctl");
  fs::copy_file(fixture, app / "pump-line-2.def");
  std::string text = original;
  text.replace(text.find("Application - VTR-PUMP"), 22, "Application - pump line 2");
  const fs::path line2 = write("line2.cst", text);
  const auto beside = [&](const std::vector<std::string>& args) {
    CtlProcess p = spawn_ctl(args, {{"VANTREL_USB_LIBRARY", (tmp.path() / "none.so").string()}}, "",
                             (app / "vantrelctl").string());
    return wait_ctl(p);
  };
  const std::string definitions = "--definitions", named = fixture.string();
  const struct {
    bool beside;  // the copy beside the fixture, else the built one beside the samples
    std::vector<std::string> args;
    int status;
    std::string out;  // else, the text standard error holds
  } cases[] = {
      {true, {"get", "Start delay", "--file", line2.string()}, 0, "10\n"},
      {true, {"set", "Start delay", "12", "--file", line2.string()}, 0, "12\n"},
      {true,
       {"diff-constants", line2.string(), "--against", line2.string()},
       0,
       "0 bytes differ\n20 bytes compared\n"},
      {false,
       {"get", "Start delay", "--file", line2.string()},
       2,
       "vantrelctl: No definitions file beside the program (" VANTREL_BIN_DIR
       "/) gives the application pump line 2 that line2.cst names: looked at "},
      {false, {"get", "Start delay", "--file", line2.string(), definitions, named}, 0, "12\n"},
      {false,
       {"set", "Start delay", "11", "--file", line2.string(), "--definitions", fixture.string()},
       0,
       "11\n"},
      {false,
       {"diff-constants", line2.string(), "--against", line2.string(), definitions, named},
       0,
       "0 bytes differ\n20 bytes compared\n"},
      // Named outright, they must still be the file's application's.
      {false,
       {"get", "Start delay", "--file", file.string(), definitions, named},
       2,
       "vantrelctl: pump-line-2.def gives the application Pump Line 2, but tuning.cst names "
       "VTR-PUMP; nothing was opened."},
      {false,
       {"get", "Start delay", "--file", line2.string(), "--definitions",
        (tmp.path() / "missing.def").string()},
       2,
       "missing.def"},
      {false, {"get", "Start delay", definitions, named}, 2, "--definitions goes with --file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const CtlResult r = c.beside ? beside(c.args) : ctl(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0)
      EXPECT_EQ(r.out, c.out) << r.err;
    else
      EXPECT_NE(r.err.find(c.out), std::string::npos) << r.err;
  }
}

TEST_F(FileCommands, DiffRefusesFilesOfDifferentApplications) {
  const auto fan = std::string(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.cst";
  const auto unnamed = write("unnamed.cst", ":0101050314FF\r\n:00000001FF\r\n");
  const auto bad = write("bad.cst", "Application - VTR-PUMP\r\n:01010503\r\n:00000001FF\r\n");
  const struct {
    std::string against;
    std::string message;
  } cases[] = {
      {fan,
       "VTR-FAN.cst holds the constants of application VTR-FAN, tuning.cst those of "
       "VTR-PUMP; nothing was compared"},
      {unnamed.string(), "unnamed.cst names no application, tuning.cst those of VTR-PUMP"},
      {bad.string(), "Error in file bad.cst at line 2 - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.against);
    const CtlResult r = ctl({"diff-constants", file.string(), "--against", c.against});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The first file's own faults are its own.
  const CtlResult r = ctl({"diff-constants", unnamed.string(), "--against", file.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unnamed.cst names no application"), std::string::npos) << r.err;
}
