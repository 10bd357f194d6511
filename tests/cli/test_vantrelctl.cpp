/*
 * Runs the vantrelctl command-line tool as separate processes against simulated units and checks
 * exit status, standard output, standard error and the files left behind. A simulated unit keeps
 * its state in a folder, so a byte written by one run can be read back by the next, and a test may
 * edit flash.bin or unit.txt between runs. The unit's trace file records the requests sent, which
 * lets tests show that a refused command did not reach the unit. Tests that need overlap start a
 * run with spawn_ctl, watch the trace until it has begun, and collect it with wait_ctl. The
 * statuses follow one scheme: 0 for success, 1 for a faulty file, a failed load or differences
 * found, 2 for bad usage or an unreadable file, 3 for a unit or driver failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/comm/connection.h"
#include "ctl_runner.h"
#include "support/sim_unit.h"
#include "transfer/recording_sink.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The sample folder comes from the build as a string macro, so the tests do not depend on the
// directory they are started from.
const std::string kSamples = VANTREL_SAMPLES_DIR;
const std::string kFanHex = kSamples + "/VTR-FAN/VTR-FAN.hex";

}  // namespace

// GoogleTest builds a new fixture object for each test, so bytes written or firmware loaded in one
// test are not seen by another through these members.
class Vantrelctl : public ::testing::Test {
 protected:
  // Must stay declared before unit: members are initialised in declaration order and unit takes
  // its path from tmp. Destruction runs in reverse, so unit goes before the folder it lives in.
  TempDir tmp;
  CtlUnit unit{tmp.path()};
};

// A device whose string is not vantrel still takes a number. The numbers printed here are
// therefore positions among all the driver's devices, and --device counts the same way.
TEST_F(Vantrelctl, ListsEveryDeviceWithItsString) {
  auto r = run_ctl({"list"}, unit.env("devices=other,vantrel"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 other\n1 vantrel\n");
}

// The write and the read are two processes, so 171 can only come back if the simulated unit stored
// it between them.
TEST_F(Vantrelctl, WritesAndReadsAnEepromByte) {
  EXPECT_EQ(run_ctl({"write", "300", "171"}, unit.env()).status, 0);
  auto r = run_ctl({"read", "300"}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "171\n");
}

// The rows cover a missing or unknown command, missing or surplus option text and values just out
// of range: 2048 is one past the last address, 2047, and 256 is one more than a byte can hold.
TEST_F(Vantrelctl, UsageErrorsExitWith2) {
  for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                {"frobnicate"},
                                                                {"read"},
                                                                {"read", "2048"},
                                                                {"write", "1", "256"},
                                                                {"--device"},
                                                                {"--device", "x", "read", "1"},
                                                                {"--bogus", "list"}}) {
    auto r = run_ctl(args, unit.env());
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("vantrelctl: "), std::string::npos);
  }
}

// Each row pairs simulator settings with the exact message expected. With devices=vantrel,other,
// device 1 exists but is the wrong kind, so it is answered like no device at all. An open failure
// with status 2 adds the sentence saying that the device is held.
TEST_F(Vantrelctl, UnitFailuresExitWith3AndTheProgramsMessage) {
  struct {
    const char* settings;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"devices=", {"read", "1"}, kFindFailedMessage},
      {"open_status=2",
       {"read", "1"},
       "Error opening Vantrel MRZ-3 USB device. Reset hardware and try again. Device 0 is held by "
       "another program."},
      {"devices=vantrel,other", {"--device", "1", "read", "1"}, kFindFailedMessage},
      {"fail=write_status@1", {"read", "1"}, kWriteFailedMessage},
      {"fail=read_status@1", {"write", "1", "2"}, kReadFailedMessage},
  };
  for (const auto& c : cases) {
    auto r = run_ctl(c.args, unit.env(c.settings));
    EXPECT_EQ(r.status, 3) << c.settings;
    // The whole of standard error is compared, so one extra line of diagnostics from the tool or
    // the simulator would fail the case.
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.settings;
  }
}

// Two attached units (device 1 a unit of its own, with its own serial
// number): --device picks the one that answers, and writes reach it alone.
TEST_F(Vantrelctl, DeviceOptionOpensThatUnit) {
  const auto env = unit.env("devices=vantrel,vantrel");
  // The serial number tells the two units apart: 000417 is the one at device 0, 000418 the one at
  // device 1.
  struct {
    std::vector<std::string> device;
    const char* serial;
  } cases[] = {{{"--device", "0"}, "MRZ3-000417"}, {{"--device", "1"}, "MRZ3-000418"}};
  for (const auto& c : cases) {
    auto args = c.device;
    args.push_back("info");
    auto r = run_ctl(args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("Serial number: ") + c.serial + "\n"), std::string::npos)
        << ::testing::PrintToString(c.device) << r.out;
  }
  // An assertion, because the two reads after it mean nothing unless the write to device 1 went
  // through. The read from device 0 then relies on address 300 not holding 171 in a fresh unit.
  ASSERT_EQ(run_ctl({"--device", "1", "write", "300", "171"}, env).status, 0);
  EXPECT_EQ(run_ctl({"--device", "1", "read", "300"}, env).out, "171\n");
  EXPECT_NE(run_ctl({"--device", "0", "read", "300"}, env).out, "171\n");
}

// Two units attached and none named: every command that talks to a unit is
// refused before it touches either, naming each unit's number and serial
// number; a unit another program holds is listed as held. list still lists.
TEST_F(Vantrelctl, SeveralUnitsAndNoneNamedAreRefused) {
  const auto env = unit.env("devices=vantrel,vantrel");
  const std::string listing =
      "vantrelctl: 2 units are attached; name one with --device N or --serial SN:\n"
      "  0  MRZ3-000417\n"
      "  1  MRZ3-000418\n";
  // Asking the serial numbers made both units' folders.
  ASSERT_EQ(run_ctl({"info"}, env).status, 2);
  // Device 0 keeps its files in the unit's own folder and device 1 in the subfolder device-1.
  // Joining both images lets one comparison cover both units.
  auto flashes = [&] {
    return read_file(unit.dir() / "flash.bin") + read_file(unit.dir() / "device-1" / "flash.bin");
  };
  const std::string flash_before = flashes();
  // Two images of 0x10000 bytes give 131072. Checking the size first keeps the later comparison
  // from passing on two empty strings.
  ASSERT_EQ(flash_before.size(), 2u * 0x10000);
  // The four commands include a read, a write and a firmware load, so both harmless and altering
  // commands are seen to be refused with the same listing and nothing on standard output.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"info"}, {"read", "300"}, {"write", "300", "171"}, {"load-firmware", kFanHex}}) {
    auto r = run_ctl(args, env);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, listing) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
  }
  // Each unit was asked its serial number and nothing else.
  for (const auto& request : requests_in(unit.trace()))
    EXPECT_EQ(request[1], 's') << exchange_text(request);
  // Compared inside EXPECT_TRUE so that a failure does not print two binary images of 128 KiB
  // each.
  EXPECT_TRUE(flashes() == flash_before);
  EXPECT_EQ(run_ctl({"list"}, env).out, "0 vantrel\n1 vantrel\n");

  // Device 1 busy with another program's load, held until the test lets go.
  write_file(unit.trace(), "");
  // The load started below stays unfinished while this file exists. The file must be there before
  // the process starts, or the load could run to its end before the other command is tried.
  const std::string hold = (tmp / "hold").string();
  write_file(hold, "");
  auto busy = spawn_ctl({"--device", "1", "load-firmware", kFanHex},
                        unit.env("devices=vantrel,vantrel;hold=" + hold));
  // The deadline turns a load that never starts into failed expectations instead of a test that
  // hangs. steady_clock is used because it does not jump when the system time is set.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The first "> " in the trace shows that the load has sent a request and so holds device 1. This
  // works only because the trace was emptied just before; the earlier serial number requests would
  // otherwise end the wait at once.
  while (read_file(unit.trace()).find("> ") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto r = run_ctl({"info"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vantrelctl: 2 units are attached; name one with --device N or --serial SN:\n"
            "  0  MRZ3-000417\n"
            "  1  held by another program\n");
  // The hold file has to go before wait_ctl, since the load cannot finish while it exists. Status
  // 0 then shows that being listed as held did not disturb the load.
  std::filesystem::remove(hold);
  EXPECT_EQ(wait_ctl(busy).status, 0);
}

// One unit attached: it is served as before, without a question or an
// exchange more.
TEST_F(Vantrelctl, OneUnitIsServedWithoutAnExchangeMore) {
  auto r = run_ctl({"read", "300"}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  // The list must match exactly: a single read of address 300, with no serial number request ahead
  // of it as there would be with two units attached.
  EXPECT_EQ(exchanges(requests_in(unit.trace())), std::vector<std::string>{"R 300"});
}

// A driver that reports absurd device counts: list shows at most the cap and
// says that it stopped there.
TEST_F(Vantrelctl, ListStopsAtTheDeviceCap) {
  // The second count is 2^32 - 1, the largest a 32-bit unsigned number can hold, where a loop or a
  // size computed from count + 1 would wrap to 0.
  for (const char* count : {"100000", "4294967295"}) {
    auto r = run_ctl({"list"}, unit.env(std::string("device_count=") + count));
    EXPECT_EQ(r.status, 0) << count;
    // These devices have empty strings, so a line is the number, a space and the line end. Numbers
    // start at 0, which makes kMaxDevices - 1 the last one listed.
    const std::string last = std::to_string(kMaxDevices - 1) + " \n";
    // True when the output ends with that last line. Together with the line count below it shows
    // that the list neither stops early nor runs on past the cap.
    EXPECT_EQ(r.out.size(), r.out.rfind(last) + last.size()) << count;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), long{kMaxDevices}) << count;
    EXPECT_EQ(r.err, "vantrelctl: the driver reports " + std::string(count) +
                         " devices; only the first " + std::to_string(kMaxDevices) +
                         " are listed\n");
  }
}

// The unit is busy with one program's load: a second program is refused
// with the open-failure message, which says it is held, and the load goes on
// unharmed.
TEST_F(Vantrelctl, ASecondProgramCannotOpenTheSameUnit) {
  // The first holds the unit until the test lets go, however slowly the
  // second starts.
  const std::string hold = (tmp / "hold").string();
  // Created before the load is started, so that the load finds it and cannot finish until the test
  // removes it.
  write_file(hold, "");
  auto a = spawn_ctl({"load-firmware", kFanHex}, unit.env("hold=" + hold));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for the first request in the trace, which proves that the first process has opened the
  // unit. Trying the write earlier could let the second process win the unit and reverse the
  // roles.
  while (read_file(unit.trace()).find("> ") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Uses the same unit folder but settings without hold, so only the first process is paused.
  auto b = run_ctl({"write", "300", "171"}, unit.env());
  EXPECT_EQ(b.status, 3);
  EXPECT_EQ(b.err, std::string(kOpenFailedMessage) + " Device 0 is held by another program.\n");
  std::filesystem::remove(hold);
  auto ra = wait_ctl(a);
  EXPECT_EQ(ra.status, 0) << ra.err;
  // Checked after the load has ended and the unit is free again: the refused write must not have
  // left its 171 behind.
  EXPECT_NE(run_ctl({"read", "300"}, unit.env()).out, "171\n");
}

// The message names the library, and says how to name another one and where
// the simulated unit is.
TEST_F(Vantrelctl, MissingDriverLibraryIsAUnitFailureNamingIt) {
  // The option names a path that does not exist and the expected message repeats it, so the option
  // is what decides which library is tried, whatever the unit's environment holds.
  auto r = run_ctl({"--usb-library", "/nonexistent/libx.so", "read", "1"}, unit.env());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("/nonexistent/libx.so"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("VANTREL_USB_LIBRARY"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("simulated unit"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::string(VANTREL_BIN_DIR) + "/libvantrel-sim.so"), std::string::npos)
      << r.err;
}

// The options only some commands take: each is refused, before anything
// else happens, by every command --help lists that does not take it, and
// taken by the others.
TEST_F(Vantrelctl, OptionsAreTakenOnlyByTheirCommands) {
  // The command names are read from the --help text rather than repeated here, so a command added
  // to the help is tested against each option below.
  std::vector<std::string> listed;
  const std::vector<std::string> help = lines_of(run_ctl({"--help"}).out);
  auto line = std::find(help.begin(), help.end(), "commands:");
  ASSERT_NE(line, help.end());
  // Command lines run from the one after "commands:" to the next blank line, indented by two
  // spaces. For "  list ..." the next space is at index 6, so 6 - 2 = 4 characters are taken from
  // index 2, giving "list".
  for (++line; line != help.end() && !line->empty(); ++line)
    listed.push_back(line->substr(2, line->find(' ', 2) - 2));
  // Guards the parsing above: a changed help layout would otherwise shrink the list and let the
  // loops pass with little tested. Adding a command means raising this number and entering the
  // command in the lists of the options it takes.
  ASSERT_EQ(listed.size(), 17u);
  const std::vector<std::string> all_unit_commands = {"info",
                                                      "load-firmware",
                                                      "save-constants",
                                                      "load-constants",
                                                      "diff-constants",
                                                      "constants",
                                                      "get",
                                                      "set",
                                                      "read",
                                                      "write",
                                                      "history",
                                                      "backups",
                                                      "provision"};
  // --json-lines: history's rows, and the events of the commands that run
  // on many units.
  const std::vector<std::string> json_lines_commands = {
      "history",        "info", "load-firmware", "save-constants", "load-constants",
      "diff-constants", "get",  "set",           "provision"};
  // The commands that accept an operator and a note; reading commands such as info and get are not
  // among them.
  const std::vector<std::string> recorded = {"load-firmware", "save-constants", "load-constants",
                                             "set",           "write",          "provision"};
  // Each row holds an option, with a value where it needs one, and the commands that accept it. A
  // listed command missing from takers is expected to refuse the option.
  const struct {
    std::vector<std::string> option;
    std::vector<std::string> takers;
  } cases[] = {
      {{"--operator", "Anna"}, recorded},
      {{"--note", "seal replaced"}, recorded},
      {{"--json"}, {"info", "list", "constants", "diff-constants", "history"}},
      {{"--verify"}, {"load-constants"}},
      {{"--any-application"}, {"load-constants", "diff-constants"}},
      {{"--limit", "3"}, {"history"}},
      {{"--only", "Speed trim"}, {"load-constants"}},
      {{"--except", "Speed trim"}, {"load-constants"}},
      {{"--dry-run"}, {"load-constants"}},
      {{"--changed"}, {"constants"}},
      {{"--json-lines"}, json_lines_commands},
      {{"--csv"}, {"history"}},
      {{"--since", "2026-12-17"}, {"history"}},
      {{"--until", "2026-12-17"}, {"history"}},
      {{"--serial", "SN"}, all_unit_commands},
      {{"--file", "x.cst"}, {"get", "set"}},
      {{"--against", "x.cst"}, {"diff-constants"}},
      {{"--team"}, {"history", "backups"}},
      {{"--backup", "3f2c0a9e-8d1b-4c7e-9a35-0b6f1d2e4c8a"}, {"load-constants"}},
  };
  // Tries 19 options on 17 commands, 323 runs in all, so a slow start of the tool is felt here
  // first.
  for (const auto& c : cases) {
    for (const std::string& command : listed) {
      // An argument too many: a command that takes the option stops at its
      // own checks.
      std::vector<std::string> args = {command, "x", "y", "z"};
      // The option goes after the positional arguments, so the tool has to find it there and
      // refuse it before it complains about their number.
      args.insert(args.end(), c.option.begin(), c.option.end());
      const auto r = run_ctl(args, unit.env());
      const bool takes = std::count(c.takers.begin(), c.takers.end(), command) > 0;
      const std::string refusal =
          "vantrelctl: " + command + " takes no " + c.option[0] + " (see vantrelctl --help)\n";
      // For a command that takes the option only the absence of the refusal is checked. Its status
      // is left open, because the surplus arguments may make it fail for a reason of its own.
      if (takes) {
        EXPECT_EQ(r.err.find("takes no " + c.option[0]), std::string::npos) << command;
      } else {
        EXPECT_EQ(r.status, 2) << command << " " << c.option[0];
        EXPECT_EQ(r.err, refusal);
      }
    }
  }
}

// A mistyped command is answered with the nearest one; a word far from
// every command gets no guess.
TEST_F(Vantrelctl, AnUnknownCommandOffersTheNearestOne) {
  // The pairs cover a doubled letter, a missing letter at the end and swapped letters. A null
  // second entry means that no suggestion may appear.
  const std::pair<const char*, const char*> cases[] = {
      {"lisst", "list"},      {"inf", "info"},
      {"raed", "read"},       {"load-constant", "load-constants"},
      {"histroy", "history"}, {"frobnicate", nullptr},
      {"x", nullptr},
  };
  for (const auto& [typed, nearest] : cases) {
    auto r = run_ctl({typed}, unit.env());
    EXPECT_EQ(r.status, 2) << typed;
    // With a null entry the guess is empty, so the comparison below also fails if the tool offers
    // a suggestion for a word far from every command.
    const std::string guess = nearest ? std::string("; did you mean '") + nearest + "'?" : "";
    EXPECT_EQ(r.err, std::string("vantrelctl: unknown command '") + typed + "'" + guess +
                         " (see vantrelctl --help)\n");
  }
  // An empty trace shows that none of the mistyped commands sent the unit a request.
  EXPECT_EQ(read_file(unit.trace()), "");
}

// Addresses and values in decimal, or hexadecimal with 0x, as the
// differences print them. A leading 0 could mean either and is refused.
TEST_F(Vantrelctl, ReadAndWriteTakeDecimalOrHexadecimal) {
  // 0x12C is 256 + 2 * 16 + 12 = 300 and 0xab is 10 * 16 + 11 = 171, so the decimal read below
  // must find the same byte. The two spellings of the address also show that the case of the
  // digits does not matter.
  ASSERT_EQ(run_ctl({"write", "0x12C", "0xab"}, unit.env()).status, 0);
  EXPECT_EQ(run_ctl({"read", "300"}, unit.env()).out, "171\n");
  EXPECT_EQ(run_ctl({"read", "0x12c"}, unit.env()).out, "171\n");
  // The prefix may be a capital X as well: 0X7F is 127. Address 256 is read back as 0x0100, where
  // zeros after the prefix are allowed, unlike a leading 0 without one.
  ASSERT_EQ(run_ctl({"write", "256", "0X7F"}, unit.env()).status, 0);
  EXPECT_EQ(run_ctl({"read", "0x0100"}, unit.env()).out, "127\n");
  // 0x7FF is 2047, the last address, and a lone 0 is the first. The rule against a leading 0 must
  // not catch that single digit.
  EXPECT_EQ(run_ctl({"read", "0x7FF"}, unit.env()).status, 0);
  EXPECT_EQ(run_ctl({"read", "0"}, unit.env()).status, 0);
  // Empties the trace after the accepted commands, so that the check at the end of the test speaks
  // only for the refused ones.
  write_file(unit.trace(), "");
  // 0x800 is 2048, one past the last address, and 0x100 is 256, one too many for a byte. The rest
  // have no digits after 0x, a stray character, or a sign; strtoul would accept +1 and -0x1, so a
  // plain call to it is not enough here.
  for (const auto& args : std::vector<std::vector<std::string>>{{"read", "0100"},
                                                                {"read", "0x800"},
                                                                {"read", "0x"},
                                                                {"read", "0x-1"},
                                                                {"read", "0x 1"},
                                                                {"read", "-0x1"},
                                                                {"read", "+1"},
                                                                {"read", "0x1g"},
                                                                {"write", "0100", "1"},
                                                                {"write", "1", "0x100"},
                                                                {"write", "1", "010"}}) {
    auto r = run_ctl(args, unit.env());
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("vantrelctl: "), std::string::npos) << r.err;
  }
  auto r = run_ctl({"read", "0100"}, unit.env());
  EXPECT_EQ(r.err,
            "vantrelctl: 0100: decimal or hexadecimal? Write 100 for decimal, 0x100 for "
            "hexadecimal (see vantrelctl --help)\n");
  EXPECT_EQ(read_file(unit.trace()), "");
}

// The complete output is compared, so a line added to info, or a change to the simulator's default
// texts, has to be entered here too.
TEST_F(Vantrelctl, InfoShowsWhatTheUnitReports) {
  auto r = run_ctl({"info"}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Monitor version: MON 2.04\nApplication: VTR-PUMP\nSerial number: MRZ3-000417\n"
            "Error code: ERRORCODE= 0 - No Error\n");
}

// Text from the unit and from files reaches the terminal with its control
// characters replaced by U+FFFD: no escape sequence gets through.
TEST_F(Vantrelctl, ControlCharactersFromUnitAndFilesAreNotPrinted) {
  // (';' and ',' separate the simulator's settings.)
  auto r = run_ctl({"list"}, unit.env("devices=vantrel,\x1B]0:title\x07\x9B"
                                      "2J\rX"));
  EXPECT_EQ(r.status, 0) << r.err;
  // Bytes 0x1B, 0x07 and 0x0D become U+FFFD, written EF BF BD in UTF-8. Byte 0x9B, a control code
  // in Latin-1, is read as Windows-1252 and comes out as U+203A, E2 80 BA. The literals are split
  // before 2J because a hexadecimal escape would otherwise take in the digit 2.
  EXPECT_EQ(r.out,
            "0 vantrel\n1 \xEF\xBF\xBD]0:title\xEF\xBF\xBD\xE2\x80\xBA"
            "2J\xEF\xBF\xBDX\n");

  ASSERT_EQ(run_ctl({"read", "0"}, unit.env()).status, 0);  // a fresh unit
  // Replaces the texts that the unit reports, which is possible once the run above has made its
  // folder. Bytes 0x81 and 0x8D have no character in Windows-1252, so they are expected as U+FFFD.
  write_file(unit.dir() / "unit.txt", "MON\x1B[2J 2.04\x81\nMRZ3\x8D\n000417\n");
  r = run_ctl({"info"}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Monitor version: MON\xEF\xBF\xBD[2J 2.04\xEF\xBF\xBD\nApplication: VTR-PUMP\n"
            "Serial number: MRZ3\xEF\xBF\xBD\nError code: ERRORCODE= 0 - No Error\n");

  // A line of text followed by a lone end record: the load sends no data, but it still prints the
  // text line, which is how the file's characters reach the terminal.
  write_file(tmp / "note.hex", "\x1B[31mred\tnote \x80\r\n:00000001FF\r\n");
  r = run_ctl({"load-firmware", (tmp / "note.hex").string()}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  // The text is the second line of the log. The tab is replaced like the other control characters,
  // while 0x80 is the euro sign in Windows-1252, E2 82 AC in UTF-8.
  EXPECT_EQ(lines_of(r.out)[1], "\xEF\xBF\xBD[31mred\xEF\xBF\xBDnote \xE2\x82\xAC");

  // The application name inside a message: not even a line end of it gets
  // through, or the unit could print lines that pass for the program's own.
  const std::string name = "X\nLoaded.\r\n\x1B[2J";
  std::string flash = read_file(unit.dir() / "flash.bin");
  // The name is stored at 0x1000 behind "VNTR", a zero byte and a length byte. This name has 15
  // characters, so 6 + 15 = 21 bytes are replaced by as many and the image keeps its size. The
  // zero byte is added as a string of its own because a literal would end at it.
  flash.replace(0x1000, 6 + name.size(),
                "VNTR" + std::string(1, '\0') + static_cast<char>(name.size()) + name);
  write_file(unit.dir() / "flash.bin", flash);
  r = run_ctl({"constants"}, unit.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error - File X\xEF\xBF\xBDLoaded.\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD[2J.def not "
            "found.  All "
            "constant operations suspended.\n");
}

TEST_F(Vantrelctl, ChecksAFirmwareFileWithoutAUnit) {
  // The driver library named here does not exist, so success proves that checking a file does not
  // need the driver.
  auto r = run_ctl({"--usb-library", "/nonexistent/lib.so", "check-firmware", kFanHex});
  EXPECT_EQ(r.status, 0) << r.err;
  // The range 0000-0BFF holds 3072 bytes and 1000-100C holds 13, together 3085. At 16 bytes a
  // record that makes 192 records and one more, 193.
  EXPECT_EQ(r.out,
            "193 records, 3085 data bytes, 193 commands to load\n  0000-0BFF\n  1000-100C\n");

  write_file(tmp / "bad.hex",
             ":0200000041AA13\r\n:10001000AABBCCDDEEFF00112233445566778899XX\r\n:00000001FF\r\n");
  r = run_ctl({"check-firmware", (tmp / "bad.hex").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("bad.hex: line 2: "), std::string::npos) << r.out;

  // A file that cannot be opened gives 2, not the 1 of a file that was read and found faulty.
  r = run_ctl({"check-firmware", (tmp / "missing.hex").string()});
  EXPECT_EQ(r.status, 2);

  // Nothing to load is no erase request: only an end record alone is.
  write_file(tmp / "empty.hex", "");
  r = run_ctl({"check-firmware", (tmp / "empty.hex").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "empty.hex: line 1: the file holds no records\n");
  // An end record alone is a complete file with nothing in it, so the check passes with zero
  // counts, while the empty file above fails.
  write_file(tmp / "erase.hex", ":00000001FF\r\n");
  r = run_ctl({"check-firmware", (tmp / "erase.hex").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 records, 0 data bytes, 0 commands to load\n");

  // Not a file, or far larger than any image.
  std::filesystem::create_directory(tmp / "folder.hex");
  r = run_ctl({"check-firmware", (tmp / "folder.hex").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Cannot read the file " + (tmp / "folder.hex").string() +
                       ": it is not a regular file\n");
  write_file(tmp / "huge.hex", "");
  // 64 shifted left by 20 is 67108864, and one byte more is the smallest size over the limit.
  // Resizing sets the length without the test having to write 64 MiB itself.
  std::filesystem::resize_file(tmp / "huge.hex", (std::uintmax_t{64} << 20) + 1);
  r = run_ctl({"check-firmware", (tmp / "huge.hex").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Cannot read the file " + (tmp / "huge.hex").string() +
                       ": 67108865 bytes, more than the 67108864 such a file can hold\n");
}

// The file is read, not mapped: one cut short while it is checked gives a
// fault or a result, never a signal.
TEST_F(Vantrelctl, AFileThatShrinksDuringTheCheckEndsNoRun) {
  std::string image;
  // Builds a full 64 KiB image as 4096 records of 16 bytes. Cutting the file to 4096 bytes leaves
  // only a small first part, so a reader caught in the middle loses much of what it expected.
  for (unsigned a = 0; a < 0x10000; a += 16)
    image += test::hex_record(a, 0, std::vector<uint8_t>(16, 0x5A)) + "\r\n";
  const auto path = tmp / "shrinking.hex";
  // Written by the test thread and read by the cutter, hence atomic; with a plain bool this would
  // be a data race.
  std::atomic<bool> done{false};
  std::thread cutter([&] {
    while (!done) {
      write_file(path, image + ":00000001FF\r\n");
      std::filesystem::resize_file(path, 4096);
    }
  });
  // Uses EXPECT and not ASSERT inside the loop: a fatal failure would return while the thread is
  // still joinable, and its destructor would then call std::terminate.
  for (int run = 0; run < 30; ++run) {
    auto r = run_ctl({"check-firmware", path.string()});
    // The outcome depends on when the cut falls, so 0, 1 and 2 are all accepted: a complete file,
    // a faulty one or an unreadable one.
    EXPECT_LT(r.status, 3) << "run " << run << ": " << r.err;
  }
  // Has to be set before the join, as the cutter loops until it sees it.
  done = true;
  cutter.join();
}

TEST_F(Vantrelctl, LoadsFirmwareWithTheWindowProgramsLog) {
  auto r = run_ctl({"load-firmware", kFanHex}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = lines_of(r.out);
  // One line for the erase, one for each of the file's 193 records and one for the summary. An
  // assertion, since the lines are indexed afterwards.
  ASSERT_EQ(lines.size(), 1u + 193u + 1u);
  EXPECT_EQ(lines.front(), "Erase Flash OK.");
  // rfind with position 0 can match only at the start, so a result of 0 means that the line begins
  // with this text.
  EXPECT_EQ(lines[1].rfind("Writing 0000  ", 0), 0u) << lines[1];
  EXPECT_EQ(lines.back(), "Loading complete.  Errors = 0");
  // A separate run asks the unit for its application, which shows that the load was stored and not
  // merely logged.
  EXPECT_NE(run_ctl({"info"}, unit.env()).out.find("Application: VTR-FAN"), std::string::npos);
}

TEST_F(Vantrelctl, RefusedFirmwareFileLeavesTheFlashUntouched) {
  ASSERT_EQ(run_ctl({"read", "0"}, unit.env()).status, 0);  // a fresh unit
  std::string before = read_file(unit.dir() / "flash.bin");
  // The record itself is valid, 02 + 01 + 02 + FB being 100 in hexadecimal, so the missing end
  // record is the only reason for the refusal.
  write_file(tmp / "cut.hex", ":020000000102FB\r\n");  // no end-of-file record
  auto r = run_ctl({"load-firmware", (tmp / "cut.hex").string()}, unit.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Loading failed.  Errors =  1"), std::string::npos) << r.out;
  // An identical image shows that the file is judged before the erase. Erasing first would cost
  // the unit its application even though the load is refused.
  EXPECT_EQ(read_file(unit.dir() / "flash.bin"), before);

  for (const char* text : {"", "no records here\r\n"}) {
    write_file(tmp / "empty.hex", text);
    r = run_ctl({"load-firmware", (tmp / "empty.hex").string()}, unit.env());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Error in file empty.hex at line 1 - the file holds no records\n"
              "Nothing was erased or written.\nLoading failed.  Errors =  1\n");
    EXPECT_EQ(read_file(unit.dir() / "flash.bin"), before);
  }
}

TEST_F(Vantrelctl, RejectedRecordsFailTheLoad) {
  // The rejected range spans 32 bytes, which is two records of 16, hence two errors. The load goes
  // on after a rejected record and gives the total in its summary.
  auto r = run_ctl({"load-firmware", kFanHex}, unit.env("reject=0x0000-0x001F"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error at 0000\n"), std::string::npos);
  EXPECT_NE(r.out.find("Loading failed.  Errors =  2\n"), std::string::npos) << r.out;
}

TEST_F(Vantrelctl, ExchangeFailureMidLoadIsAUnitFailure) {
  auto r = run_ctl({"load-firmware", kFanHex}, unit.env("fail=read_status@10"));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, std::string(kReadFailedMessage) + "\n");
  // Both summaries, "Loading complete" and "Loading failed", contain this word, so its absence
  // rules out either one.
  EXPECT_EQ(r.out.find("Loading"), std::string::npos) << "no summary after a failed exchange";
}

// Before the message, every line logged so far is on standard output: one
// "Writing" line for each record the unit took before the failed one.
TEST_F(Vantrelctl, ExchangeFailureMidLoadKeepsEveryLineBeforeIt) {
  auto r = run_ctl({"load-firmware", kFanHex}, unit.env("fail=read_status@48"));
  EXPECT_EQ(r.status, 3);
  // Counts the write requests in the trace, including the last one, whose answer could not be
  // read.
  const int records = count_requests(requests_in(unit.trace()), 'F');
  // Makes sure that the failure fell well into the load, so that there are many lines which could
  // have been lost.
  ASSERT_GT(records, 40);
  const auto lines = lines_of(r.out);
  // One line for the erase and one for each record but the last: with 47 requests, 1 + 46 = 47
  // lines.
  ASSERT_EQ(lines.size(), 1u + static_cast<std::size_t>(records - 1)) << r.out;
  EXPECT_EQ(lines.front(), "Erase Flash OK.");
  EXPECT_EQ(lines.back().rfind("Writing ", 0), 0u);
}

TEST_F(Vantrelctl, SavesDiffsAndLoadsConstants) {
  const auto saved = tmp / "saved.cst";
  auto r = run_ctl({"save-constants", saved.string()}, unit.env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Saving constants to file...\nSave complete.  Errors = 0\n");
  EXPECT_EQ(read_file(saved), read_file(kSamples + "/VTR-PUMP/VTR-PUMP.cst"))
      << "a fresh unit holds the sample's defaults";

  // Compared before anything is changed, so the unit and the file just saved from it must agree.
  // Equality gives status 0, while differences give 1 below.
  r = run_ctl({"diff-constants", saved.string()}, unit.env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 bytes differ\n20 bytes compared\n");

  // 133 is 0x85. The unit keeps the sign in the top bit and the amount in the other seven, so this
  // is -5, the value that the comparison below reports for the pressure sensor offset.
  ASSERT_EQ(run_ctl({"write", "257", "133"}, unit.env()).status, 0);
  r = run_ctl({"diff-constants", saved.string()}, unit.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Pressure sensor offset: unit -5, file 0\n  0101 (257)  file 00  unit 85\n"
            "1 byte differs\n20 bytes compared\n");

  r = run_ctl({"load-constants", saved.string()}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  // The backup first (the service record is on unless --no-record).
  const auto lines = lines_of(r.out);
  // An assertion, because the entries indexed next must exist. The second line is left unchecked.
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "Backing up constants to " + (unit.data() / "units/MRZ3-000417").string() + "...");
  EXPECT_EQ(lines[2], "Writing constants to EEPROM...");
  EXPECT_EQ(lines_of(r.out).back(), "Loading complete.  Errors = 0");
  // The byte is back at the file's 0, so the load did write to the unit and did not just report
  // success.
  EXPECT_EQ(run_ctl({"read", "257"}, unit.env()).out, "0\n");
}

TEST_F(Vantrelctl, FileProblemsOfTheConstantsCommands) {
  // Puts a value in the unit that differs from the default of 0, so that any write made by the
  // malformed file's load would show.
  ASSERT_EQ(run_ctl({"write", "257", "133"}, unit.env()).status, 0);
  write_file(tmp / "bad.cst",
             "Constants file created by Vantrel\r\n:0201010300FF\r\n:00000001FF\r\n");
  auto r = run_ctl({"load-constants", (tmp / "bad.cst").string()}, unit.env());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(run_ctl({"read", "257"}, unit.env()).out, "133\n") << "a malformed file writes nothing";

  // A missing input file and an output folder that does not exist both give 2, apart from the 1 of
  // the malformed file above.
  r = run_ctl({"load-constants", (tmp / "none.cst").string()}, unit.env());
  EXPECT_EQ(r.status, 2);
  r = run_ctl({"save-constants", (tmp / "no-such-folder" / "x.cst").string()}, unit.env());
  EXPECT_EQ(r.status, 2) << r.out;

  // Compared with nothing: a malformed file, and one without its end record.
  std::filesystem::remove(unit.trace());
  struct {
    const char* name;
    std::string text;
    const char* out;
  } cases[] = {
      {"bad.cst", "Constants file created by Vantrel\r\n:0201010300FF\r\n:00000001FF\r\n",
       "bad.cst: line 2: the line's length does not agree with its byte count\n"},
      {"empty.cst", "", "empty.cst: line 1: no end-of-file record, the file is cut short\n"},
      {"cut.cst", "Constants file created by Vantrel\r\n:0201010300AAFF\r\n",
       "cut.cst: line 2: no end-of-file record, the file is cut short\n"},
  };
  // Refused with 2, apart from the 1 of differences found; --json gives an
  // error object in place of the comparison.
  for (const auto& c : cases) {
    write_file(tmp / c.name, c.text);
    r = run_ctl({"diff-constants", (tmp / c.name).string()}, unit.env());
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    r = run_ctl({"diff-constants", (tmp / c.name).string(), "--json"}, unit.env());
    EXPECT_EQ(r.status, 2) << c.name;
    std::string error = c.out;
    // The plain text ends in a line end that the JSON string does not contain, so it is removed
    // before the expected object is put together.
    error.pop_back();
    EXPECT_EQ(r.out, "{\n  \"error\": \"" + error + "\"\n}\n") << c.name;
  }
  r = run_ctl({"diff-constants", (tmp / "none.cst").string(), "--json"}, unit.env());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.starts_with("{\n  \"error\": \"Cannot open the file ")) << r.out;
  // The trace was deleted before these comparisons, so it would exist again if one of them had
  // sent a request. This requires the file to be judged before the unit is opened.
  EXPECT_FALSE(std::filesystem::exists(unit.trace())) << "the unit is not asked";
}

// A unit that holds no application has no definitions to work with.
TEST_F(Vantrelctl, AUnitWithoutApplicationHasNoConstants) {
  ASSERT_EQ(run_ctl({"read", "0"}, unit.env()).status, 0);  // a fresh unit
  const std::string flash = read_file(unit.dir() / "flash.bin");
  // Fills the image with 0xFF, the content of erased flash, at its original size, so that only the
  // application is missing and not the file.
  write_file(unit.dir() / "flash.bin", std::string(flash.size(), '\xFF'));
  for (const char* command : {"constants", "save-constants", "diff-constants"}) {
    std::vector<std::string> args = {command};
    // The constants command takes no file name; the other two do.
    if (std::string(command) != "constants") args.push_back((tmp / "x.cst").string());
    // Written anew for each command, so that diff-constants has a valid file and the refusal can
    // come only from the unit.
    write_file(tmp / "x.cst", read_file(kSamples + "/VTR-PUMP/VTR-PUMP.cst"));
    auto r = run_ctl(args, unit.env());
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err, "vantrelctl: the unit holds no valid application\n") << command;
    EXPECT_EQ(r.out, "") << command;
  }
}

TEST_F(Vantrelctl, ConstantsShowsEveryFunctionAndMarksOutOfRange) {
  // 127 is 0x7F: the sign bit is clear, so the value is +127 and lies above the upper limit of 50.
  ASSERT_EQ(run_ctl({"write", "257", "127"}, unit.env()).status, 0);  // limits -50..50
  // Setting bytes neither 0 nor 1: the editors show the first setting.
  ASSERT_EQ(run_ctl({"write", "258", "5"}, unit.env()).status, 0);
  ASSERT_EQ(run_ctl({"write", "260", "255"}, unit.env()).status, 0);
  auto r = run_ctl({"constants"}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = lines_of(r.out);
  // Speed trim shows the two checks separately: its value -5 is within -20..20, but its setting
  // byte 5 is neither 0 nor 1 and that alone marks the line. Byte 0x2F is 47, or 00101111 in bits.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Alarm relay enables: D8LR at 256: bits 7..0 00101111 (0x2F)",
                "Pressure sensor offset: D8SL1 at 257: 127 (0x7F, limits -50..50) OUT OF RANGE",
                "Speed trim: D8SL2 at 258,259: first setting (Automatic trim) (0x05) OUT OF "
                "RANGE, value -5 (0x85, limits -20..20)",
                "Rotation direction: D8P1 at 260: first setting (Clockwise) (0xFF) OUT OF RANGE",
                "Start delay: D8SL1 at 261: 10 (0x0A, limits 0..60)",
                "Digital input polarity: D8LR at 262: bits 7..0 00000000 (0x00)",
                "Dry run protection: D8SL2 at 263,264: second setting (Protection on), value 15 "
                "(0x0F, limits 0..50)",
                "Control mode: D8P1 at 265: first setting (Constant pressure) (0x01)"}));

  // The same as numbers beside the text.
  r = run_ctl({"constants", "--json"}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  // Fragments and not the whole output are searched for, one each for a bit field, a number, a
  // setting with a number and a setting alone. Indentation and the order of keys are part of the
  // match, so a change in the JSON layout fails here.
  for (const char* object : {
           "\"readable\": true,\n      \"addresses\": [\n        256\n      ],\n"
           "      \"bytes\": [\n        47\n      ],\n      \"bits\": 47,\n"
           "      \"out_of_range\": false\n",
           "\"readable\": true,\n      \"addresses\": [\n        257\n      ],\n"
           "      \"bytes\": [\n        127\n      ],\n      \"number\": 127,\n"
           "      \"minimum\": -50,\n      \"maximum\": 50,\n      \"out_of_range\": true\n",
           "\"readable\": true,\n      \"addresses\": [\n        258,\n        259\n      ],\n"
           "      \"bytes\": [\n        5,\n        133\n      ],\n      \"first_setting\": true,\n"
           "      \"number\": -5,\n      \"minimum\": -20,\n      \"maximum\": 20,\n"
           "      \"out_of_range\": true\n",
           "\"readable\": true,\n      \"addresses\": [\n        260\n      ],\n"
           "      \"bytes\": [\n        255\n      ],\n      \"first_setting\": true,\n"
           "      \"out_of_range\": true\n",
       })
    EXPECT_NE(r.out.find(object), std::string::npos) << object << "\n" << r.out;
}

// The two loads overlap: at the moment both have begun, each has more
// exchanges still to come.
TEST_F(Vantrelctl, TwoProcessesServeTwoUnitsAtOnce) {
  // A folder of its own makes this a second, independent unit, so the two loads do not compete for
  // one device as in the test of a held unit.
  CtlUnit second{tmp.path() / "second"};
  // A delay of 1000 microseconds stretches both loads, so that the polling below can catch them
  // while they are still running.
  auto env1 = unit.env("latency_us=1000"), env2 = second.env("latency_us=1000");
  auto a = spawn_ctl({"load-firmware", kFanHex}, env1);
  auto b = spawn_ctl({"load-firmware", kFanHex}, env2);
  // Counts the requests recorded so far; called during the loads and again after them.
  auto requests = [](const CtlUnit& u) { return requests_in(u.trace()).size(); };
  std::size_t begun_a = 0, begun_b = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((begun_a == 0 || begun_b == 0) && std::chrono::steady_clock::now() < give_up) {
    begun_a = requests(unit);
    begun_b = requests(second);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto ra = wait_ctl(a), rb = wait_ctl(b);
  // Fewer requests at the sample than at the end means that this load still had work to do when
  // both had started.
  EXPECT_LT(begun_a, requests(unit));
  EXPECT_LT(begun_b, requests(second));
  EXPECT_EQ(ra.status, 0) << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.err;
  EXPECT_NE(run_ctl({"info"}, env1).out.find("VTR-FAN"), std::string::npos);
  EXPECT_NE(run_ctl({"info"}, env2).out.find("VTR-FAN"), std::string::npos);
}

TEST_F(Vantrelctl, SetAdminCodeStoresOnlyAHash) {
  // A copy of the tool of its own, since the code file goes beside it.
  const auto exe = tmp / "vantrelctl";
  // The code file is looked for beside the executable, so running a copy in the temporary folder
  // keeps the test from changing the build folder.
  std::filesystem::copy_file(VANTRELCTL, exe);
  // The code is passed on standard input. This first one is refused with status 1, and no code
  // file may be left behind.
  auto p = spawn_ctl({"set-admin-code"}, {}, "Secret12\n", exe.string());
  EXPECT_EQ(wait_ctl(p).status, 1);
  EXPECT_FALSE(std::filesystem::exists(tmp / "vantrel-admin.key"));
  p = spawn_ctl({"set-admin-code"}, {}, "abcdefgh\n", exe.string());
  EXPECT_EQ(wait_ctl(p).status, 0);
  ASSERT_TRUE(std::filesystem::exists(tmp / "vantrel-admin.key"));
  // The accepted code must not appear in the file as readable text.
  EXPECT_EQ(read_file(tmp / "vantrel-admin.key").find("abcdefgh"), std::string::npos);
}

TEST_F(Vantrelctl, BadSimulatorSettingsAreRefusedAloud) {
  // In order: an unknown name, a negative delay, an unknown kind of failure, a range that runs
  // backwards, a name without a value, an address one past the last, 2047, and a list with an
  // entry that is no number.
  for (const char* settings : {"bogus=1", "latency_us=-5", "fail=melt@3", "reject=9-2", "devices",
                               "worn=2048", "worn=1,x"}) {
    // The environment is given directly and not through unit.env, so the simulator gets exactly
    // the text under test. The refusal reaches the user as a unit failure, status 3, with the
    // simulator's own message first.
    auto r = run_ctl({"read", "1"},
                     {{"VANTREL_SIM", settings}, {"VANTREL_SIM_DIR", unit.dir().string()}});
    EXPECT_EQ(r.status, 3) << settings;
    EXPECT_EQ(r.err.rfind("vantrel-sim: VANTREL_SIM: ", 0), 0u) << settings << ": " << r.err;
  }
}
