#include <gtest/gtest.h>

#include "core/transfer/firmware_loader.h"
#include "recording_sink.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::counting_bytes;
using test::hex_record;
using test::SimUnit;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string kEof = ":00000001FF";

std::string file(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// One load against `unit`, from a fresh connection and an empty trace.
struct LoadRun {
  FirmwareLoad result;
  test::RecordingSink sink;

  LoadRun(SimUnit& unit, const std::string& text, const std::string& name = "test.hex") {
    unit.open();
    unit.clear_trace();
    result = load_firmware_text(name, text, sink, connection());
  }
};

Bytes packet_bytes(const Bytes& packet, std::size_t from, std::size_t to) {
  return Bytes(packet.begin() + static_cast<long>(from),
               packet.begin() + static_cast<long>(to) + 1);
}

}  // namespace

TEST(FirmwareLoader, SendsTheExampleRecord) {
  SimUnit unit;
  LoadRun run(unit, file({":02001000ABCD76", kEof}));
  const auto sent = unit.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][0], 1);
  EXPECT_EQ(sent[0][1], 'E');
  EXPECT_EQ(sent[1][0], 2);  // seq_num taken afresh
  EXPECT_EQ(packet_bytes(sent[1], 1, 7), (Bytes{'F', 0x00, 0x10, 2, 0x00, 0xAB, 0xCD}));
  EXPECT_EQ(run.sink.caption, "Loading Program");
  EXPECT_EQ(run.sink.lines(),
            (Lines{"Erase Flash OK.", "Writing 0010  ABCD", "Loading complete.  Errors = 0"}));
  EXPECT_TRUE(run.result.complete());
  EXPECT_TRUE(run.result.complete());
  EXPECT_EQ(unit.flash()[0x10], 0xAB);
  EXPECT_EQ(unit.flash()[0x11], 0xCD);
}

TEST(FirmwareLoader, EighteenBytesFillThePacketAndNoneLeaveItAlone) {
  SimUnit unit;
  const Bytes data = counting_bytes(18, 0x80);
  LoadRun run(unit, file({hex_record(0x0020, 0, data), hex_record(0x0040, 0, {}), kEof}));
  const auto sent = unit.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(packet_bytes(sent[1], 2, 5), (Bytes{0x00, 0x20, 18, 0}));
  EXPECT_EQ(packet_bytes(sent[1], 6, 23), data);
  // n = 0 sets bytes 2-5 only; the data bytes are the last record's.
  EXPECT_EQ(packet_bytes(sent[2], 2, 5), (Bytes{0x00, 0x40, 0, 0}));
  EXPECT_EQ(packet_bytes(sent[2], 6, 23), data);
  EXPECT_EQ(run.sink.lines()[1], "Writing 0020  808182838485868788898A8B8C8D8E8F9091");
  EXPECT_EQ(run.sink.lines()[2], "Writing 0040  ");
}

TEST(FirmwareLoader, LogsTextLinesInFileOrderAndStopsAtTheEnd) {
  SimUnit unit;
  // "Version 1.0" has '1' in position 9 and is no end marker.
  LoadRun run(unit, file({"; image for the fan", "", "Version 1.0", hex_record(0x0030, 0, {7}),
                          kEof, "after the end", hex_record(0x0031, 0, {8})}));
  EXPECT_EQ(run.sink.lines(), (Lines{"Erase Flash OK.", "; image for the fan", "", "Version 1.0",
                                     "Writing 0030  07", "Loading complete.  Errors = 0"}));
  EXPECT_EQ(unit.requests().size(), 2u);
}

TEST(FirmwareLoader, TakesEveryKindOfLineEnd) {
  for (const char* end : {"\n", "\r"}) {
    SimUnit unit;
    const std::string text =
        std::string("; fan") + end + end + ":02001000ABCD76" + end + kEof + end + "after" + end;
    LoadRun run(unit, text);
    EXPECT_EQ(run.sink.lines(), (Lines{"Erase Flash OK.", "; fan", "", "Writing 0010  ABCD",
                                       "Loading complete.  Errors = 0"}));
    EXPECT_EQ(unit.requests().size(), 2u);
  }
}

// An end record alone asks for the erase; a file without even that one is
// refused before it (see HexCheck).
TEST(FirmwareLoader, AnEndRecordAloneStillErases) {
  for (const std::string& text : {file({kEof}), "\xEF\xBB\xBF" + file({"; comment", kEof})}) {
    SimUnit unit;
    LoadRun run(unit, text);
    const auto sent = unit.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][1], 'E');
    EXPECT_EQ(run.sink.lines().front(), "Erase Flash OK.");
    EXPECT_EQ(run.sink.lines().back(), "Loading complete.  Errors = 0");
    EXPECT_TRUE(run.result.complete());
  }
}

TEST(FirmwareLoader, AFileWithoutRecordsErasesNothing) {
  for (const std::string& text :
       {std::string(), file({"; no records"}), std::string("\xFF\xFE;\0\r\0\n\0", 8)}) {
    SimUnit unit;
    LoadRun run(unit, text, "empty.hex");
    EXPECT_TRUE(unit.requests().empty());
    EXPECT_EQ(run.result.outcome, FirmwareLoad::Outcome::refused);
    const Lines lines = run.sink.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Error in file empty.hex at line 1 - ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Nothing was erased or written.");
    EXPECT_EQ(lines[2], "Loading failed.  Errors =  1");
    EXPECT_FALSE(run.result.complete());
  }
}

TEST(FirmwareLoader, CountsRecordsTheUnitRejects) {
  SimUnit unit("reject=0x0100-0x011F");
  LoadRun run(unit, file({hex_record(0x0000, 0, {1}), hex_record(0x0100, 0, {2}),
                          hex_record(0x0110, 0, {3}), hex_record(0x0200, 0, {4}), kEof}));
  EXPECT_EQ(run.sink.lines(), (Lines{"Erase Flash OK.", "Writing 0000  01", "Writing 0100  02",
                                     "Error at 0100", "Writing 0110  03", "Error at 0110",
                                     "Writing 0200  04", "Loading failed.  Errors =  2"}));
  EXPECT_EQ(run.result.errors, 2);
  EXPECT_FALSE(run.result.complete());
  EXPECT_FALSE(run.result.complete());
  EXPECT_EQ(unit.requests().size(), 5u);  // loading went on after each rejection
  // Its progress never reads complete.
  EXPECT_EQ(run.sink.last_total, 4u);
  EXPECT_LT(run.sink.last_done, 4u);
  EXPECT_FALSE(run.sink.complete);
}

// A bad file is refused whole before the flash is erased: not one packet
// reaches the unit, and the log says where and why.
TEST(FirmwareLoader, ABadFileLeavesTheUnitUntouched) {
  const std::string good = hex_record(0x0000, 0, counting_bytes(16));
  // The fourth line is bad, or is the last of a file without its end.
  struct Case {
    std::string last;  // the line after two good records
    bool end;          // followed by the end-of-file record
    const char* reason;
  } cases[] = {
      // a record line the checksum, length or type rule refuses
      {":02001000ABCG76", true, "characters other than hex digits"},
      {":02001000ABCD", true, "the line's length does not agree with its byte count"},
      {":02001000ABCD77", true, "wrong checksum"},
      {hex_record(0x0000, 0x06, {}), true, "record type other than 00 to 05"},
      {hex_record(0x0010, 0, {1}), false, "no end-of-file record, the file is cut short"},
      // '1' in position 9 no longer ends the file: the would-be end marker
      // is a bad record, or a text line with the real end missing
      {":00000011EF", true, "record type other than 00 to 05"},
      {"Version 1.0", false, "no end-of-file record, the file is cut short"},
      // a long record whose pieces would pass FFFF
      {hex_record(0xFFF0, 0, counting_bytes(20)), true,
       "the record's data would pass address FFFF"},
      {hex_record(0x0000, 0x04, counting_bytes(20)), true,
       "more than 18 data bytes in a record that is not a data record"},
  };
  for (const Case& c : cases) {
    SimUnit unit;
    unit.open();
    const Bytes flash_before = unit.flash();
    const Bytes eeprom_before = unit.eeprom();
    std::string text = file({"; header", good, good, c.last});
    if (c.end) text += kEof + "\r\n";
    LoadRun run(unit, text, "bad.hex");
    EXPECT_TRUE(unit.trace().empty()) << c.last;
    EXPECT_EQ(unit.flash(), flash_before) << c.last;
    EXPECT_EQ(unit.eeprom(), eeprom_before) << c.last;
    EXPECT_EQ(run.sink.lines(),
              (Lines{std::string("Error in file bad.hex at line 4 - ") + c.reason,
                     "Nothing was erased or written.", "Loading failed.  Errors =  1"}))
        << c.last;
    EXPECT_EQ(run.result.outcome, FirmwareLoad::Outcome::refused);
    EXPECT_FALSE(run.result.complete());
  }
}

TEST(FirmwareLoader, LowerCaseDigitsKeepTheirValues) {
  SimUnit unit;
  LoadRun run(unit, file({":02001000abcd76", kEof}));
  EXPECT_EQ(packet_bytes(unit.requests()[1], 2, 7), (Bytes{0x00, 0x10, 2, 0x00, 0xAB, 0xCD}));
  EXPECT_EQ(run.sink.lines()[1], "Writing 0010  abcd");  // as the file spells it
  EXPECT_TRUE(run.result.complete());
}

TEST(FirmwareLoader, SendsALongDataRecordInPieces) {
  SimUnit unit;
  const Bytes data = counting_bytes(40, 0x10);
  LoadRun run(unit, file({hex_record(0x01F8, 0, data), kEof}));
  const auto sent = unit.requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(packet_bytes(sent[1], 2, 5), (Bytes{0x01, 0xF8, 16, 0}));
  EXPECT_EQ(packet_bytes(sent[1], 6, 21), Bytes(data.begin(), data.begin() + 16));
  EXPECT_EQ(packet_bytes(sent[2], 2, 5), (Bytes{0x02, 0x08, 16, 0}));
  EXPECT_EQ(packet_bytes(sent[3], 2, 5), (Bytes{0x02, 0x18, 8, 0}));
  EXPECT_EQ(packet_bytes(sent[3], 6, 13), Bytes(data.begin() + 32, data.end()));
  EXPECT_EQ(run.sink.lines(),
            (Lines{"Erase Flash OK.", "Writing 01F8  101112131415161718191A1B1C1D1E1F",
                   "Writing 0208  202122232425262728292A2B2C2D2E2F",
                   "Writing 0218  3031323334353637", "Loading complete.  Errors = 0"}));
  const Bytes flash = unit.flash();
  EXPECT_EQ(Bytes(flash.begin() + 0x1F8, flash.begin() + 0x1F8 + 40), data);
  EXPECT_EQ(run.sink.last_done, 1u);  // one record, in three commands
  EXPECT_EQ(run.sink.last_total, 1u);
}

// Address records travel as the file holds them, each as one command with
// its type; the unit applies the bases to the data records that follow.
TEST(FirmwareLoader, SendsExtendedAddressRecordsToTheUnit) {
  SimUnit unit;
  LoadRun run(unit, file({hex_record(0x0000, 0x02, {0x01, 0x00}),  // base 0x1000
                          hex_record(0x0020, 0x00, {0x11, 0x22}),
                          hex_record(0x0000, 0x04, {0x00, 0x00}),  // base 0
                          hex_record(0x0040, 0x00, {0x33}),
                          hex_record(0x0000, 0x03, {0x00, 0x00, 0x12, 0x34}),
                          hex_record(0x0000, 0x05, {0x00, 0x00, 0x00, 0x40}), kEof}));
  EXPECT_TRUE(run.result.complete());
  const auto sent = unit.requests();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(packet_bytes(sent[1], 1, 7), (Bytes{'F', 0x00, 0x00, 2, 0x02, 0x01, 0x00}));
  EXPECT_EQ(packet_bytes(sent[2], 1, 7), (Bytes{'F', 0x00, 0x20, 2, 0x00, 0x11, 0x22}));
  EXPECT_EQ(packet_bytes(sent[3], 1, 7), (Bytes{'F', 0x00, 0x00, 2, 0x04, 0x00, 0x00}));
  EXPECT_EQ(packet_bytes(sent[4], 1, 6), (Bytes{'F', 0x00, 0x40, 1, 0x00, 0x33}));
  EXPECT_EQ(packet_bytes(sent[5], 1, 9), (Bytes{'F', 0, 0, 4, 0x03, 0x00, 0x00, 0x12, 0x34}));
  EXPECT_EQ(packet_bytes(sent[6], 1, 9), (Bytes{'F', 0, 0, 4, 0x05, 0x00, 0x00, 0x00, 0x40}));
  const Bytes flash = unit.flash();
  EXPECT_EQ(flash[0x1020], 0x11);
  EXPECT_EQ(flash[0x1021], 0x22);
  EXPECT_EQ(flash[0x0020], 0xFF);  // not at the address without its base
  EXPECT_EQ(flash[0x0040], 0x33);
  EXPECT_EQ(run.sink.lines(),
            (Lines{"Erase Flash OK.", "Writing 0000  0100", "Writing 0020  1122",
                   "Writing 0000  0000", "Writing 0040  33", "Writing 0000  00001234",
                   "Writing 0000  00000040", "Loading complete.  Errors = 0"}));
}

// The log reaches the window while the load runs, not only at its end, at
// a pace a person can follow: a load of 400 ms at 1 ms an exchange shows it
// a few times on the way.
TEST(FirmwareLoader, ShowsTheLogWhileLoading) {
  SimUnit unit("latency_us=1000");
  std::string text;
  for (unsigned a = 0; a < 400 * 16; a += 16) text += hex_record(a, 0, counting_bytes(16)) + "\r\n";
  LoadRun run(unit, text + kEof + "\r\n");
  EXPECT_TRUE(run.result.complete());
  EXPECT_GE(run.sink.updates, 4);  // the erase, two or more on the way, the summary
  EXPECT_LT(run.sink.updates, 100);
  EXPECT_EQ(run.sink.lines().size(), 402u);
  EXPECT_EQ(run.sink.last_done, 400u);
  EXPECT_EQ(run.sink.last_total, 400u);
}

// The unit fails at the 48th record: before the fatal message, the sink has
// every line logged so far (the erase, 47 records) and was flushed, so the
// engineer sees how far the load got.
TEST(FirmwareLoader, AFailedExchangeShowsEveryLineLoggedBeforeIt) {
  SimUnit unit("fail=read_status@49");  // the erase, then 47 records
  std::string text;
  for (unsigned a = 0; a < 100 * 16; a += 16) text += hex_record(a, 0, counting_bytes(16)) + "\r\n";
  test::RecordingSink sink;
  unit.open();
  EXPECT_THROW(load_firmware_text("test.hex", text + kEof + "\r\n", sink, connection()),
               test::FatalError);
  const Lines lines = sink.lines();
  ASSERT_EQ(lines.size(), 48u);
  EXPECT_EQ(lines.front(), "Erase Flash OK.");
  EXPECT_EQ(lines.back(), "Writing 02E0  000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(sink.flushes, 1);
  EXPECT_EQ(sink.flushed_size, sink.text.size());
}

TEST(FirmwareLoader, LoadsTheSampleImageFromItsFile) {
  SimUnit unit;
  Connection& conn = unit.open();
  test::RecordingSink sink;
  const FirmwareLoad result =
      load_firmware(std::string(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex", sink, connection());
  ASSERT_TRUE(result.complete());
  EXPECT_EQ(sink.unit, "records");  // counted after the erase
  EXPECT_EQ(sink.last_done, 193u);
  EXPECT_EQ(sink.last_total, 193u);
  EXPECT_TRUE(sink.complete);
  conn.query_application();
  EXPECT_EQ(conn.app_name, "VTR-FAN");
}

TEST(FirmwareLoader, AFileThatCannotBeReadIsReportedAndChangesNothing) {
  SimUnit unit;
  unit.open();
  unit.clear_trace();
  test::take_messages();
  test::RecordingSink sink;
  const FirmwareLoad result = load_firmware("/no/such/folder/x.hex", sink, connection());
  EXPECT_EQ(result.outcome, FirmwareLoad::Outcome::unreadable);
  EXPECT_NE(test::take_messages().find("Cannot open the file /no/such/folder/x.hex: "),
            std::string::npos);
  EXPECT_EQ(sink.starts, 0);
  EXPECT_TRUE(unit.trace().empty());
}
