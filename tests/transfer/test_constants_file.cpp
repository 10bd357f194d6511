/*
 * Saves a simulated unit's EEPROM to a constants file and loads such files back, checking each
 * step from three sides: the bytes of the file, the requests in the unit's trace, and the lines
 * the log sink received. The trace is what shows that a refused save or load never reached the
 * unit, so the tests clear it after preparing the EEPROM and before the call they examine. The
 * unit has to be opened before anything uses connection(). Expected log texts are compared whole,
 * so a change of wording in the transfer code shows up here.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "core/comm/commands.h"
#include "core/transfer/constants_file.h"
#include "recording_sink.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::SimUnit;
using test::TempDir;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// A load writes the byte at the limit itself and refuses the next one: 1791 is written, 1792 is
// not. A save is held to start + size not exceeding the limit, so 16 bytes from 1775 pass (1791)
// and 16 from 1776 do not (1792).
constexpr int kUserLimit = 1791;
constexpr int kAdminLimit = 2047;

const std::string kHeader =
    "Constants file created by Vantrel\r\n"
    "This file holds a copy of the constants area of an MRZ-3 EEPROM.\r\n"
    "Application - X1\r\n"
    "\r\n";
// The same four lines without their line ends, as a load repeats them in its log. Change both
// together.
const Lines kHeaderLines = {"Constants file created by Vantrel",
                            "This file holds a copy of the constants area of an MRZ-3 EEPROM.",
                            "Application - X1", ""};

// Takes the left side by value, so joining onto the shared kHeaderLines leaves that constant as it
// was.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Puts `first`, first + 1, ... into the EEPROM from `address` on, then clears
// the trace.
void fill_eeprom(SimUnit& unit, int address, int count, uint8_t first) {
  // The value wraps past FF through the cast; the callers' ranges stay below that, which keeps
  // neighbouring bytes distinct and a shifted address visible.
  for (int i = 0; i < count; ++i)
    write_eeprom_byte(static_cast<int16_t>(address + i), static_cast<uint8_t>(first + i),
                      connection());
  unit.clear_trace();
}

// The command letter is the second byte of a request. The result keeps the order of sending, which
// the address checks rely on.
std::vector<Bytes> requests_of(const SimUnit& unit, char code) {
  std::vector<Bytes> out;
  for (const Bytes& r : unit.requests())
    if (r[1] == code) out.push_back(r);
  return out;
}

// The address follows the command letter, high byte first: 04 13 gives 4 * 256 + 19 = 1043.
int address_of(const Bytes& request) {
  return request[2] * 256 + request[3];
}

// Built anew for each test, so EEPROM contents, directory and log do not carry over. The two
// aliases below merely give saving and loading their own suite names.
struct Fixture : ::testing::Test {
  SimUnit unit;
  TempDir dir;
  test::RecordingSink sink;
  void SetUp() override { unit.open(); }
  fs::path path(const char* name = "x1.cst") const { return dir / name; }
};

using ConstantsSaveTest = Fixture;
using ConstantsLoadTest = Fixture;

}  // namespace

TEST_F(ConstantsSaveTest, WritesTheExampleByteForByte) {
  // Twenty bytes do not fill two records of sixteen, so the expected file has a full record at
  // 0400 and one of four bytes at 0410 (1024 + 16).
  fill_eeprom(unit, 1024, 20, 0xA0);
  const ConstantsSave result =
      save_constants(path(), {1024, 20, "X1"}, kUserLimit, sink, connection());
  EXPECT_TRUE(result.saved);
  EXPECT_EQ(test::read_file(path()), kHeader +
                                         ":1004000"
                                         "3A0A1A2A3A4A5A6A7A8A9AAABACADAEAFFF\r\n"
                                         ":04041003B0B1B2B3FF\r\n"
                                         ":00000001FF\r\n");
  const auto reads = requests_of(unit, 'R');
  ASSERT_EQ(reads.size(), 20u);
  // One request per byte, in rising address order.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(address_of(reads[i]), 1024 + i);
  EXPECT_EQ(sink.caption, "Saving Constants");
  EXPECT_EQ(sink.lines(), (Lines{"Saving constants to file...", "Save complete.  Errors = 0"}));
  EXPECT_EQ(sink.unit, "bytes");
  EXPECT_EQ(sink.last_done, 20u);
  // The save works under this temporary name beside the target; after success it must be gone.
  EXPECT_FALSE(fs::exists(path().string() + ".saving~"));
}

TEST_F(ConstantsSaveTest, RecordsFollowTheSize) {
  fill_eeprom(unit, 1024, 32, 0);
  // No bytes, or a negative count, still makes a complete file of header and end record. 32 is an
  // exact multiple of sixteen and must not bring an empty third record.
  const struct {
    int size;
    std::string records;
  } cases[] = {
      {0, ""},
      {-3, ""},
      {5,
       ":05040003000102030"
       "4FF\r\n"},
      {32,
       ":10040003000102030405060708090A0B0C0D0E0FFF\r\n"
       ":10041003101112131415161718191A1B1C1D1E1FFF\r\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save_constants(path(), {1024, c.size, "X1"}, kUserLimit, sink, connection()).saved);
    EXPECT_EQ(test::read_file(path()), kHeader + c.records + ":00000001FF\r\n") << c.size;
  }
}

TEST_F(ConstantsSaveTest, TheAreaMustEndBelowTheLimit) {
  // The last case would end at 0, well within the limit, so it is the negative start that has to
  // be refused, with the same message.
  const struct {
    int start, limit;
    bool saved;
  } cases[] = {{1775, kUserLimit, true},  {1776, kUserLimit, false},  {1776, kAdminLimit, true},
               {2031, kAdminLimit, true}, {2032, kAdminLimit, false}, {-16, kAdminLimit, false}};
  for (const auto& c : cases) {
    fs::remove(path());
    // Clearing here lets the refused cases prove that the range is checked before the first read.
    unit.clear_trace();
    const ConstantsSave result =
        save_constants(path(), {c.start, 16, "X1"}, c.limit, sink, connection());
    EXPECT_EQ(result.saved, c.saved) << c.start << " " << c.limit;
    EXPECT_EQ(fs::exists(path()), c.saved) << c.start;
    if (c.saved) {
      EXPECT_EQ(requests_of(unit, 'R').size(), 16u);
      EXPECT_EQ(sink.lines().back(), "Save complete.  Errors = 0");
    } else {
      EXPECT_TRUE(unit.trace().empty());
      EXPECT_EQ(sink.lines(), (Lines{"Saving constants to file...",
                                     "Error - Address range beyond user application area",
                                     "Save failed.  Errors =  1"}));
    }
  }
}

// Every refusal of a save leaves the earlier file byte for byte and no
// other file behind.
TEST_F(ConstantsSaveTest, AFailedSaveLeavesTheEarlierFile) {
  const std::string earlier = kHeader + ":020400031234FF\r\n:00000001FF\r\n";
  // The name itself fits the 255 bytes common file systems allow, but with the 8 characters of
  // ".saving~" it comes to 258, so creating the temporary file fails while the earlier file can
  // exist.
  const std::string long_name(250, 'n');  // no room left for a temporary name
  const struct {
    const char* what;
    std::string name;
    int start;
    std::string error;  // the start of the log's error line
  } cases[] = {
      {"range", "x1.cst", 1790, "Error - Address range beyond user application area"},
      {"create", long_name, 1024, "Error - cannot create the file " + (dir / long_name).string()},
      {"write", "x1.cst", 1024, "Error - cannot write the file " + path().string() + ": "},
      {"replace", "link.cst", 1024,
       "Error - cannot replace the file " + (dir / "link.cst").string() +
           ": it is a symbolic link"},
  };
  for (const auto& c : cases) {
    const fs::path target = dir / c.name;
    fs::path file = target;
    // The earlier text goes into x1.cst and the save is aimed at the link. The link's target is
    // relative, so it resolves inside the temporary directory.
    if (c.name == "link.cst") {
      file = path();
      fs::create_symlink("x1.cst", target);
    }
    // Must come before the size limit is lowered, as this text is itself longer than 100 bytes.
    test::write_file(file, earlier);
    struct rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // By default this signal ends the process when a write passes the size limit; ignored, it lets
    // the write return an error that the save can report.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    if (std::string(c.what) == "write") {
      struct rlimit small = old_limit;
      // The first two header lines already take 101 bytes. Lowering just the soft limit allows it
      // to be raised again without privileges.
      small.rlim_cur = 100;  // the write fails part-way, even for root
      setrlimit(RLIMIT_FSIZE, &small);
    }
    const ConstantsSave result =
        save_constants(target, {c.start, 16, "X1"}, kUserLimit, sink, connection());
    // Restored before the checks, since the limit holds for the whole process and would also cut
    // short whatever else it writes to a file.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(result.saved) << c.what;
    EXPECT_EQ(test::read_file(file), earlier) << c.what;
    const Lines lines = sink.lines();
    ASSERT_EQ(lines.size(), 3u) << c.what;
    // Compares the beginning alone, because the system's own reason may follow.
    EXPECT_EQ(lines[1].rfind(c.error, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Save failed.  Errors =  1");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_TRUE(entry.path() == file || entry.path() == target) << entry.path();
      ++files;
    }
    // The link case has two entries, the link and the file behind it; in the others both paths are
    // the same file. One more would be a leftover temporary file.
    EXPECT_EQ(files, file == target ? 1u : 2u) << c.what;
    // Removes the link itself, not what it points to, so the file needs its own removal; where
    // both are one path the second call finds nothing and does no harm.
    fs::remove(target);
    fs::remove(file);
  }
}

TEST(ConstantsSave, AUnitLostHalfWayLeavesTheEarlierFileAndNoOther) {
  // Built by hand instead of through the fixture, because the failure has to be given to the
  // unit's constructor.
  SimUnit unit("fail=no_answer@5");
  unit.open();
  TempDir dir;
  test::RecordingSink sink;
  const fs::path path = dir / "x1.cst";
  test::write_file(path, "earlier");
  // The loss leaves save_constants as an exception, not as a result, so the temporary file has to
  // be cleaned up on that way out too.
  EXPECT_THROW(save_constants(path, {1024, 16, "X1"}, kUserLimit, sink, connection()),
               test::FatalError);
  EXPECT_EQ(test::read_file(path), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(ConstantsLoadTest, ReadsBackWhatWasSaved) {
  fill_eeprom(unit, 1024, 20, 0x40);
  save_constants(path(), {1024, 20, "X1"}, kUserLimit, sink, connection());
  // Overwrites the saved values with 0 to 19, so that finding 40 and up again can come from
  // nothing but the load.
  fill_eeprom(unit, 1024, 20, 0);
  const ConstantsLoad result = load_constants(path(), kUserLimit, sink, connection());
  EXPECT_EQ(result.errors, 0);
  const Bytes eeprom = unit.eeprom();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(eeprom[1024 + i], 0x40 + i);
  const auto writes = requests_of(unit, 'W');
  ASSERT_EQ(writes.size(), 20u);
  EXPECT_EQ(address_of(writes[19]), 1043);
  const Lines lines = sink.lines();
  EXPECT_EQ(sink.caption, "Loading Constants");
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 6), Lines{"Writing constants to EEPROM..."} +
                                                         kHeaderLines +
                                                         Lines{"Writing 40 to address - 0400"});
  EXPECT_EQ(lines[24], "Writing 53 to address - 0413");
  EXPECT_EQ(lines.back(), "Loading complete.  Errors = 0");
}

TEST_F(ConstantsLoadTest, AnEmptyAreaWritesNothing) {
  // Accepted without a record because the full header, application line included, is there; the
  // next test refuses files lacking part of it.
  ASSERT_TRUE(save_constants(path(), {1024, 0, "X1"}, kUserLimit, sink, connection()).saved);
  unit.clear_trace();
  EXPECT_EQ(load_constants(path(), kUserLimit, sink, connection()).errors, 0);
  EXPECT_TRUE(unit.trace().empty());
  EXPECT_EQ(sink.lines(), (Lines{"Writing constants to EEPROM..."} + kHeaderLines +
                           Lines{"Nothing to load: the file holds no records.",
                                 "Loading complete.  Errors = 0"}));
  EXPECT_EQ(parse_constants_text(test::read_file(path())).data_records, 0u);
}

// A file without a single constants record (type 03) holds nothing the user
// can have meant to load, unless it is what a save of an empty area writes:
// a firmware image, a bare end record, a header without its application.
TEST_F(ConstantsLoadTest, AFileWithoutConstantsRecordsIsRefused) {
  const std::string hex =
      test::read_file(std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.hex");
  // In the short texts the line reported is that of the end record, where it becomes certain that
  // no constants record came. The last case shows that a complete header does not excuse a file
  // whose records are of another type.
  const struct {
    std::string text;
    std::size_t line;
  } cases[] = {
      {hex, 194},
      {":00000001FF\r\n", 1},
      {"Constants file created by Vantrel\r\n\r\n:00000001FF\r\n", 3},
      {"Application - X1\r\n:00000001FF\r\n", 2},
      {kHeader + ":02040000AABB00\r\n:00000001FF\r\n", 6},
  };
  for (const auto& c : cases) {
    unit.clear_trace();
    const ConstantsLoad result =
        load_constants_text("none.cst", c.text, kUserLimit, sink, connection());
    EXPECT_TRUE(result.refused) << c.text.substr(0, 40);
    EXPECT_TRUE(unit.trace().empty()) << c.text.substr(0, 40);
    EXPECT_EQ(sink.lines(), (Lines{"Writing constants to EEPROM...",
                                   "Error in file none.cst at line " + std::to_string(c.line) +
                                       " - the file holds no constants records",
                                   "Nothing was written.", "Loading failed.  Errors =  1"}))
        << c.text.substr(0, 40);
  }
  // One constants record among others is enough, as it always was.
  const ConstantsParse one =
      parse_constants_text(":02040000AABB00\r\n:00040003FF\r\n:00000001FF\r\n");
  EXPECT_TRUE(one.ok()) << one.fault;
  // The type 03 record here has a byte count of 00, so records are counted, not the bytes they
  // bring.
  EXPECT_EQ(one.data_records, 1u);
}

TEST_F(ConstantsLoadTest, BytesAboveTheLimitAreRefusedOneByOne) {
  const std::string text =
      kHeader + ":1006F803000102030405060708090A0B0C0D0E0FFF\r\n:00000001FF\r\n";
  // Without administrator mode 1784-1791 are written and 1792-1799 refused.
  load_constants_text("x1.cst", text, kUserLimit, sink, connection());
  const auto writes = requests_of(unit, 'W');
  ASSERT_EQ(writes.size(), 8u);
  EXPECT_EQ(address_of(writes.front()), 1784);
  EXPECT_EQ(address_of(writes.back()), 1791);
  const Lines lines = sink.lines();
  // Opening line, header, one line for each of the 16 bytes, closing line. Refusals start at 5 + 8
  // = 13, and the eight bytes before them stay written although the load ends as failed.
  ASSERT_EQ(lines.size(), 1u + 4 + 16 + 1);
  EXPECT_EQ(lines[5], "Writing 00 to address - 06F8");
  EXPECT_EQ(lines[12], "Writing 07 to address - 06FF");
  EXPECT_EQ(lines[13], "Error writing to out of range address - 0700");
  EXPECT_EQ(lines[20], "Error writing to out of range address - 0707");
  EXPECT_EQ(lines.back(), "Loading failed.  Errors =  8");

  unit.clear_trace();
  EXPECT_EQ(load_constants_text("x1.cst", text, kAdminLimit, sink, connection()).errors, 0);
  EXPECT_EQ(requests_of(unit, 'W').size(), 16u);
  EXPECT_EQ(unit.eeprom()[1799], 0x0F);
}

TEST_F(ConstantsLoadTest, AddressesDoNotWrapPastFFFF) {
  // Four bytes from FFFE reach 10001. Held in 16 bits, the third address would become 0000 and be
  // written as a valid one.
  const std::string text = ":04FFFE03AABBCCDDFF\r\n:00000001FF\r\n";
  EXPECT_EQ(load_constants_text("x1.cst", text, kAdminLimit, sink, connection()).errors, 4);
  EXPECT_TRUE(unit.trace().empty());
  EXPECT_EQ(
      sink.lines(),
      (Lines{"Writing constants to EEPROM...", "Error writing to out of range address - FFFE",
             "Error writing to out of range address - FFFF",
             "Error writing to out of range address - 10000",
             "Error writing to out of range address - 10001", "Loading failed.  Errors =  4"}));
}

TEST_F(ConstantsLoadTest, OtherRecordTypesAreSkipped) {
  // A checksum other than FF and lower-case digits are read all the same.
  const std::string text = ":02040000AABB00\r\n:02041003ccdd00\r\n:00000001FF\r\n";
  // A skipped record is not an error, so the load still counts as complete.
  EXPECT_EQ(load_constants_text("x1.cst", text, kUserLimit, sink, connection()).errors, 0);
  // The log repeats the digits as the file spells them, "cc", while the EEPROM receives CC.
  EXPECT_EQ(sink.lines(), (Lines{"Writing constants to EEPROM...",
                                 "Invalid record type at address - 0400skipping entire record",
                                 "Writing cc to address - 0410", "Writing dd to address - 0411",
                                 "Loading complete.  Errors = 0"}));
  const Bytes eeprom = unit.eeprom();
  EXPECT_EQ(eeprom[0x410], 0xCC);
  EXPECT_EQ(eeprom[0x411], 0xDD);
  EXPECT_EQ(requests_of(unit, 'W').size(), 2u);
}

TEST_F(ConstantsLoadTest, TakesEveryKindOfLineEnd) {
  for (const char* end : {"\n", "\r"}) {
    unit.clear_trace();
    // Two line ends in a row must give one empty line in the log. The record after the end record
    // is too short for its byte count, and is accepted because reading stops at the end record.
    const std::string text = std::string("Constants file created by Vantrel") + end + end +
                             ":020400031234FF" + end + ":00000001FF" + end + ":0204020356" + end;
    EXPECT_EQ(load_constants_text("x1.cst", text, kUserLimit, sink, connection()).errors, 0);
    EXPECT_EQ(sink.lines(),
              (Lines{"Writing constants to EEPROM...", "Constants file created by Vantrel", "",
                     "Writing 12 to address - 0400", "Writing 34 to address - 0401",
                     "Loading complete.  Errors = 0"}));
    EXPECT_EQ(requests_of(unit, 'W').size(), 2u);
  }
}

// A malformed record anywhere stops the load before the first byte.
TEST_F(ConstantsLoadTest, AMalformedFileWritesNothing) {
  // A line has a colon, 8 digits of count, address and type, two per byte and 2 of checksum: 15
  // characters for two bytes. The first case has exactly that, so its letters alone are at fault.
  const struct {
    std::string line;
    const char* reason;
  } cases[] = {
      {":02040003XX34FF", "characters other than hex digits"},
      {":020400031234 FF", "characters other than hex digits"},
      {":0204000312FF", "the line's length does not agree with its byte count"},
      {":020400031234", "the line's length does not agree with its byte count"},
      {":10040003", "the line's length does not agree with its byte count"},
      {":", "the line's length does not agree with its byte count"},
  };
  for (const auto& c : cases) {
    unit.clear_trace();
    const std::string text = kHeader + ":020500035678FF\r\n" + c.line + "\r\n:00000001FF\r\n";
    const ConstantsLoad result =
        load_constants_text("bad.cst", text, kUserLimit, sink, connection());
    EXPECT_TRUE(result.refused) << c.line;
    EXPECT_TRUE(unit.trace().empty()) << c.line;
    EXPECT_EQ(sink.lines(), (Lines{"Writing constants to EEPROM...",
                                   std::string("Error in file bad.cst at line 6 - ") + c.reason,
                                   "Nothing was written.", "Loading failed.  Errors =  1"}))
        << c.line;
  }
}

TEST_F(ConstantsLoadTest, AFileThatCannotBeReadIsReported) {
  unit.clear_trace();
  // Empties the collected messages, so the text found below stems from this load.
  test::take_messages();
  const ConstantsLoad result = load_constants(dir / "missing.cst", kUserLimit, sink, connection());
  EXPECT_FALSE(result.readable);
  EXPECT_NE(test::take_messages().find("Cannot open the file "), std::string::npos);
  // The failure is told as a message; the log is not even started.
  EXPECT_EQ(sink.starts, 0);
  EXPECT_TRUE(unit.trace().empty());
}

// Without its end record a file may be cut short anywhere: nothing of it is
// written.
TEST_F(ConstantsLoadTest, AFileWithoutItsEndRecordWritesNothing) {
  // The line reported is the last one present, 1 for an empty text, and a final line end does not
  // add another. The binary text needs its length of 16 given because it contains zero bytes; its
  // lone carriage return also ends a line, which makes four.
  const struct {
    std::string text;
    std::size_t line;
  } cases[] = {
      {"", 1},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 4},
      {kHeader, 4},
      {kHeader + ":020400031234FF\r\n", 5},
      {kHeader + ":020400031234FF", 5},
  };
  for (const auto& c : cases) {
    unit.clear_trace();
    const ConstantsLoad result =
        load_constants_text("short.cst", c.text, kUserLimit, sink, connection());
    EXPECT_TRUE(result.refused) << c.text;
    EXPECT_TRUE(unit.trace().empty()) << c.text;
    EXPECT_EQ(sink.lines(), (Lines{"Writing constants to EEPROM...",
                                   "Error in file short.cst at line " + std::to_string(c.line) +
                                       " - no end-of-file record, the file is cut short",
                                   "Nothing was written.", "Loading failed.  Errors =  1"}))
        << c.text;
  }
}

TEST_F(ConstantsLoadTest, BlanksAndTabsAfterARecordAreNoFault) {
  // Blanks are tolerated after the last digit and nowhere inside a record, where they count as a
  // wrong character.
  const std::string text = kHeader + ":020400031234FF \t \r\n:01040203ABFF\t\r\n:00000001FF  \r\n";
  const ConstantsLoad result = load_constants_text("x1.cst", text, kUserLimit, sink, connection());
  EXPECT_FALSE(result.refused);
  EXPECT_EQ(result.errors, 0);
  EXPECT_EQ(requests_of(unit, 'W').size(), 3u);
  EXPECT_EQ(unit.eeprom()[0x402], 0xAB);
  EXPECT_EQ(sink.lines().back(), "Loading complete.  Errors = 0");
}

TEST(ConstantsParse, GivesAddressAndValuePairs) {
  const ConstantsParse parse =
      parse_constants_text(kHeader + ":0307FE03010203FF\r\n:02000000AABBFF\r\n:00000001FF\r\n");
  ASSERT_TRUE(parse.ok());
  std::vector<std::pair<long, int>> bytes;
  for (const ConstantsEntry& e : parse.entries)
    if (e.kind == ConstantsEntry::Kind::byte) bytes.emplace_back(e.address, e.value);
  // Addresses run on from 07FF to 0800. That is beyond both limits, since parsing applies none;
  // the load does.
  EXPECT_EQ(bytes, (std::vector<std::pair<long, int>>{{0x7FE, 1}, {0x7FF, 2}, {0x800, 3}}));
  // The type 00 record leaves an entry but no bytes, and the end record adds no entry after it.
  EXPECT_EQ(parse.entries.back().kind, ConstantsEntry::Kind::other_record);
}
