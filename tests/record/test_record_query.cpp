// The service record read a page at a time: its orders, filters, counts and
// the full-text index, as the Service Record window asks for them.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/record/record_fields.h"
#include "core/record/service_record.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

std::unique_ptr<ServiceRecord> open_store(const fs::path& dir) {
  std::string error;
  auto store = open_service_record(dir, error);
  EXPECT_TRUE(store) << error;
  return store;
}

std::vector<std::int64_t> ids(ServiceRecord& store, const RecordQuery& query) {
  std::vector<RecordRow> rows;
  std::string error;
  EXPECT_TRUE(store.query(query, rows, error)) << error;
  std::vector<std::int64_t> found;
  for (const RecordRow& row : rows) found.push_back(row.id);
  return found;
}

long long count(ServiceRecord& store, const RecordQuery& query) {
  long long rows = -1;
  std::string error;
  EXPECT_TRUE(store.count(query, rows, error)) << error;
  return rows;
}

// Twelve rows of three units, the texts of each told apart, added in one
// batch: ids 1..12, times out of the order of the ids, some equal.
struct Rows : ::testing::Test {
  void SetUp() override {
    std::vector<RecordRow> rows;
    const char* serials[] = {"MRZ3-000417", "mrz3-000999", "AB%_\\1"};
    const char* files[] = {"pump.cst", "VTR-FAN.hex", "", "Saved.cst"};
    const RecordOperation operations[] = {
        RecordOperation::constants_load, RecordOperation::firmware_load,
        RecordOperation::byte_write, RecordOperation::constants_save};
    for (int i = 0; i < 12; ++i) {
      RecordRow row;
      row.time_utc = "2026-12-0" + std::to_string(1 + (i * 5) % 7) + "T10:00:00.000Z";
      row.serial_number = serials[i % 3];
      row.application = i % 2 ? "VTR-PUMP" : "vtr-fan";
      row.operation = operations[i % 4];
      row.file_name = files[i % 4];
      row.result = i % 5 == 0 ? RecordResult::failed : RecordResult::done;
      row.message = "Message " + std::string(1, static_cast<char>('a' + (11 - i))) + " row" +
                    std::to_string(i + 1);
      row.log_text = "Log line of row" + std::to_string(i + 1) + "\r\n";
      rows.push_back(row);
    }
    rows[2].log_text = "He said \"NEAR\" (AND) OR not* ^x col:umn - caf\xE9 \x93quoted\x94\r\n";
    rows[5].message = "Lost the unit AND the answer";
    rows[7].file_name = "weird\"name(1).cst";
    store = open_store(tmp.path());
    ASSERT_TRUE(store);
    std::string error;
    ASSERT_TRUE(store->add_all(rows, error)) << error;
    ASSERT_EQ(rows.front().id, 1);
    ASSERT_EQ(rows.back().id, 12);
    all = rows;
  }

  // The ids of `all` that `keep` keeps, in the order `less` puts them.
  template <typename Keep, typename Less>
  std::vector<std::int64_t> expected(Keep keep, Less less) const {
    std::vector<RecordRow> rows;
    std::copy_if(all.begin(), all.end(), std::back_inserter(rows), keep);
    std::stable_sort(rows.begin(), rows.end(), less);
    std::vector<std::int64_t> found;
    for (const RecordRow& row : rows) found.push_back(row.id);
    return found;
  }

  TempDir tmp;
  std::unique_ptr<ServiceRecord> store;
  std::vector<RecordRow> all;
};

std::string folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The value a field sorts by, as the store compares it.
std::string sort_value(const RecordField& field, const RecordRow& row) {
  std::string value = field.kind == RecordFieldKind::operation
                          ? std::string(operation_text(row.operation))
                      : field.kind == RecordFieldKind::result ? std::string(result_text(row.result))
                                                              : row.*field.text;
  return field.sorted == RecordSort::nocase ? folded(value) : value;
}

}  // namespace

// Every field marked sorted puts the rows in its order, then by time, then
// by id, either way round; pages read by offset and those read after the
// last row of the page before give the same whole list; and SQLite reads
// that order from an index, never sorting the table.
TEST_F(Rows, EverySortedFieldOrdersThePagesFromItsIndex) {
  int sorted_fields = 0;
  for (const RecordField& field : kRecordFields) {
    if (field.sorted == RecordSort::none) continue;
    ++sorted_fields;
    for (const bool ascending : {false, true}) {
      SCOPED_TRACE(std::string(field.name) + (ascending ? " ascending" : " descending"));
      const auto less = [&](const RecordRow& a, const RecordRow& b) {
        const auto key = [&](const RecordRow& r) {
          return std::make_tuple(field.name == "time_utc" ? std::string() : sort_value(field, r),
                                 r.time_utc, r.id);
        };
        return ascending ? key(a) < key(b) : key(b) < key(a);
      };
      const auto want = expected([](const RecordRow&) { return true; }, less);
      RecordQuery query;
      query.order_by = std::string(field.name);
      query.ascending = ascending;
      EXPECT_EQ(ids(*store, query), want);
      std::vector<std::int64_t> by_offset, by_key;
      query.limit = 5;
      for (query.offset = 0; query.offset < 12; query.offset += 5) {
        const auto page = ids(*store, query);
        by_offset.insert(by_offset.end(), page.begin(), page.end());
      }
      query.offset = 0;
      for (query.after_id = 0;;) {
        const auto page = ids(*store, query);
        if (page.empty()) break;
        by_key.insert(by_key.end(), page.begin(), page.end());
        query.after_id = page.back();
        EXPECT_EQ(count(*store, query), static_cast<long long>(want.size() - by_key.size()));
      }
      EXPECT_EQ(by_offset, want);
      EXPECT_EQ(by_key, want);
      // The plan of the store's own statement for a page of the list: an
      // index walked, no sort.
      query.after_id = 0;
      query.limit = 100;
      std::string plan, error;
      ASSERT_TRUE(store->query_plan(query, plan, error)) << error;
      EXPECT_NE(plan.find("INDEX"), std::string::npos) << plan;
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
  }
  EXPECT_EQ(sorted_fields, 8);
  RecordQuery unknown;
  unknown.order_by = "log_text";
  std::vector<RecordRow> rows;
  std::string error;
  EXPECT_FALSE(store->query(unknown, rows, error));
  EXPECT_NE(error.find("in order of log_text"), std::string::npos);
}

// The serial filter finds the text anywhere in the number, ASCII letters in
// either case, its % and _ as themselves; the operation filter one
// operation; together, the rows of both; the count agrees with the rows.
TEST_F(Rows, SerialAndOperationFiltersAndTheirCounts) {
  const auto newest = [](const RecordRow& a, const RecordRow& b) {
    return std::tie(b.time_utc, b.id) < std::tie(a.time_utc, a.id);
  };
  struct Case {
    const char* serial_part;
    int operation;  // -1: any
  };
  for (const Case& c : {Case{"0417", -1}, Case{"MRZ3", -1}, Case{"%_\\", -1}, Case{"_", -1},
                        Case{"%", -1}, Case{"", 1}, Case{"mrz3-000999", 3}, Case{"none", -1}}) {
    SCOPED_TRACE(std::string(c.serial_part) + " " + std::to_string(c.operation));
    RecordQuery query;
    query.serial_part = c.serial_part;
    if (c.operation >= 0) query.operation = static_cast<RecordOperation>(c.operation);
    const auto want = expected(
        [&](const RecordRow& r) {
          return folded(r.serial_number).find(folded(c.serial_part)) != std::string::npos &&
                 (c.operation < 0 || r.operation == static_cast<RecordOperation>(c.operation));
        },
        newest);
    EXPECT_EQ(ids(*store, query), want);
    EXPECT_EQ(count(*store, query), static_cast<long long>(want.size()));
  }
  EXPECT_EQ(count(*store, RecordQuery{}), 12);
}

// The text filter finds rows by the words of any of their texts, from their
// beginnings, letter case and accents aside; whatever the text holds
// (quotes, the full-text query language's operators and brackets,
// Windows-1252 bytes, control characters), it is looked for as words and
// never an error.
TEST_F(Rows, TheTextFilterLooksForWordsAndNothingElse) {
  struct Case {
    std::string text;
    std::vector<std::int64_t> rows;  // newest first: ids 12, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 1
  };
  const std::vector<Case> cases = {
      {"row1", {12, 10, 11, 1}},  // row1, row10, row11, row12 (message and log)
      {"ROW12", {12}},
      {"row7 message", {7}},
      {"row7 nothing", {}},
      {"vtr-fan", {5, 9, 2, 6, 10, 3, 7, 11, 1}},  // the application or the file
      {"VTR-PUMP", {12, 2, 6, 10, 4, 8}},
      {"vtr-fan.hex", {2, 6, 10}},
      {"NEAR", {3}},
      {"\"NEAR\"", {3}},
      {"(AND)", {6, 3}},
      {"AND", {6, 3}},
      {"OR", {3}},
      {"not*", {3}},
      {"^x", {3}},
      {"col:umn", {3}},
      {"NEAR(row1 row2)", {}},
      {"row1 OR row2", {}},
      // A piece without a letter or digit holds no word: left out, alone as
      // beside others.
      {"\"", {12, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 1}},
      {"*", {12, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 1}},
      {"-", {12, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 1}},
      {"(", {12, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 1}},
      {"row7 -", {7}},
      {"- \x96 row7 \xAB", {7}},
      {"weird\"name(1", {8}},
      {"cafe", {3}},
      {"caf\xE9", {3}},
      {"\x93quoted\x94", {3}},
      {"\x81\x8D\x8F\x90\x9D", {12, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 1}},
      {std::string("row7\0message", 12), {7}},
      {"failed", {6, 11, 1}},
      {"   ", {12, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 1}},  // no text: every row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordQuery query;
    query.text = c.text;
    std::vector<RecordRow> rows;
    std::string error;
    ASSERT_TRUE(store->query(query, rows, error)) << error;
    std::vector<std::int64_t> found;
    for (const RecordRow& row : rows) found.push_back(row.id);
    EXPECT_EQ(found, c.rows);
    EXPECT_EQ(count(*store, query), static_cast<long long>(c.rows.size()));
    // Beside one unit, whose few rows are tested one by one against the
    // words the text's pieces begin.
    for (const char* serial : {"MRZ3-000417", "mrz3-000999", "AB%_\\1"}) {
      SCOPED_TRACE(serial);
      query.serial_number = serial;
      std::vector<std::int64_t> unit;
      for (const std::int64_t id : c.rows)
        if (all[static_cast<std::size_t>(id - 1)].serial_number == serial) unit.push_back(id);
      EXPECT_EQ(ids(*store, query), unit);
      EXPECT_EQ(count(*store, query), static_cast<long long>(unit.size()));
    }
  }
}

// Every byte that is no ASCII letter or digit, alone and beside a word, is
// taken alike: as the index's own reading of words takes it. One that parts
// words (a "-", a "\xAB") lets every row through alone and changes nothing
// beside "row7"; one that is part of a word (an e acute, a "\xB5") is looked
// for as a word, alone and beside.
TEST_F(Rows, APieceWithoutAWordIsLeftOutAloneAsBesideOthers) {
  const std::vector<std::int64_t> every = {12, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 1};
  for (int b = 0x21; b <= 0xFF; ++b) {
    const char c = static_cast<char>(b);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || b == 0x7F)
      continue;
    SCOPED_TRACE(b);
    RecordQuery query;
    query.text = std::string(1, c);
    const std::vector<std::int64_t> alone = ids(*store, query);
    query.text = "row7 " + std::string(1, c);
    const std::vector<std::int64_t> beside = ids(*store, query);
    const bool row7_alone = std::count(alone.begin(), alone.end(), 7) > 0;
    EXPECT_EQ(beside, row7_alone ? std::vector<std::int64_t>{7} : std::vector<std::int64_t>{});
    // Left out exactly when the index parts words at it: "Xrow7" is then
    // the word row7.
    query.text = std::string(1, c) + "row7";
    if (ids(*store, query) == std::vector<std::int64_t>{7}) {
      EXPECT_EQ(alone, every);
    } else {
      // A word of its own ("oo" for two o-like letters, which no row's
      // words begin with; one alone may begin a word of every row).
      query.text = std::string(2, c);
      EXPECT_NE(ids(*store, query), every);
    }
  }
}

// A list reads no logs; one row is read whole by its id.
TEST_F(Rows, AListReadsNoLogAndARowIsReadWhole) {
  RecordQuery query;
  query.with_log = false;
  std::vector<RecordRow> rows;
  std::string error;
  ASSERT_TRUE(store->query(query, rows, error)) << error;
  ASSERT_EQ(rows.size(), 12u);
  for (const RecordRow& row : rows) {
    EXPECT_EQ(row.log_text, "");
    EXPECT_NE(row.message, "");
  }
  RecordRow row;
  bool found = false;
  ASSERT_TRUE(store->read(5, row, found, error)) << error;
  ASSERT_TRUE(found);
  EXPECT_EQ(row.id, 5);
  EXPECT_EQ(row.log_text, "Log line of row5\r\n");
  EXPECT_EQ(row.message, all[4].message);
  ASSERT_TRUE(store->read(99, row, found, error)) << error;
  EXPECT_FALSE(found);
}

// A row completed after it was added is found by the words it holds now,
// no longer by those it held when it started.
TEST(RecordWords, FollowTheRowWhenItIsCompleted) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  ASSERT_TRUE(store);
  RecordRow row;
  row.time_utc = "2026-12-01T10:00:00.000Z";
  row.serial_number = "SN1";
  row.result = RecordResult::started;
  row.log_text = "Erasing flash\r\n";
  std::string error;
  ASSERT_TRUE(store->add(row, error)) << error;
  row.result = RecordResult::done;
  row.log_text = "Programming finished\r\n";
  ASSERT_TRUE(store->complete(row, error)) << error;
  RecordQuery query;
  query.text = "erasing";
  EXPECT_EQ(count(*store, query), 0);
  query.text = "programming";
  EXPECT_EQ(count(*store, query), 1);
  query.text = "started";
  EXPECT_EQ(count(*store, query), 0);
  // The serial numbers the serial filter looks through hold it once.
  RecordRow second = row;
  second.uuid.clear();
  ASSERT_TRUE(store->add(second, error)) << error;
  RecordQuery by_serial;
  by_serial.serial_part = "sn";
  EXPECT_EQ(count(*store, by_serial), 2);
  // A note's words find its operation, and the operation's own words stay.
  RecordNote note;
  note.operation_uuid = row.uuid;
  note.text = "fan bearing replaced";
  ASSERT_TRUE(store->add_note(note, error)) << error;
  query.text = "bearing";
  EXPECT_EQ(count(*store, query), 1);
  std::vector<RecordRow> found;
  ASSERT_TRUE(store->query(query, found, error)) << error;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].uuid, row.uuid);
  query.text = "programming";
  EXPECT_EQ(count(*store, query), 2);
  note.uuid.clear();
  note.text = "second visit";
  ASSERT_TRUE(store->add_note(note, error)) << error;
  query.text = "bearing";
  EXPECT_EQ(count(*store, query), 1);
  query.text = "visit";
  EXPECT_EQ(count(*store, query), 1);
}

// A record made before the full-text index had its rows put into it when it
// was opened: the text filter finds them, and the rows added afterwards.
TEST(RecordWords, AnOlderRecordsRowsAreIndexedWhenItIsOpened) {
  TempDir tmp;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((tmp / kDatabaseFileName).string().c_str(), &db), SQLITE_OK);
    // The second schema, as that version made it, with two rows.
    const char* v2 =
        "CREATE TABLE operations ( id INTEGER PRIMARY KEY AUTOINCREMENT, time_utc TEXT NOT NULL,"
        " serial_number TEXT NOT NULL, monitor_version TEXT NOT NULL, application TEXT NOT NULL,"
        " application_status INTEGER NOT NULL, operation TEXT NOT NULL, address INTEGER,"
        " old_value INTEGER, new_value INTEGER, file_name TEXT NOT NULL,"
        " file_sha256 TEXT NOT NULL, result TEXT NOT NULL, message TEXT NOT NULL,"
        " records INTEGER NOT NULL, bytes INTEGER NOT NULL, errors INTEGER NOT NULL,"
        " duration_ms INTEGER NOT NULL, log_text TEXT NOT NULL, backup_path TEXT NOT NULL);"
        "CREATE INDEX operations_by_serial ON operations (serial_number, time_utc);"
        "CREATE INDEX operations_by_time ON operations (time_utc);"
        "ALTER TABLE operations ADD COLUMN application_after TEXT NOT NULL DEFAULT '';"
        "INSERT INTO operations VALUES (7, '2026-01-01T00:00:00.000Z', 'SN1', 'MON 2.04',"
        " 'VTR-PUMP', 0, 'firmware load', NULL, NULL, NULL, 'VTR-FAN.hex', '', 'done',"
        " 'Loading complete.  Errors = 0', 193, 3000, 0, 1500, 'Erasing flash\r\n', '', 'Fan');"
        "INSERT INTO operations VALUES (9, '2026-01-02T00:00:00.000Z', 'SN2', 'MON 2.04',"
        " 'VTR-PUMP', 0, 'constants load', NULL, NULL, NULL, 'caf\xE9.cst', '', 'failed',"
        " 'Lost', 0, 0, 1, 10, '', '', '');"
        "PRAGMA user_version = 2;";
    ASSERT_EQ(sqlite3_exec(db, v2, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = open_store(tmp.path());
  ASSERT_TRUE(store);
  const auto found = [&](const char* text) {
    RecordQuery query;
    query.text = text;
    return ids(*store, query);
  };
  EXPECT_EQ(found("erasing"), std::vector<std::int64_t>{7});
  EXPECT_EQ(found("fan"), std::vector<std::int64_t>{7});  // file and application after
  EXPECT_EQ(found("cafe"), std::vector<std::int64_t>{9});
  EXPECT_EQ(found("failed"), std::vector<std::int64_t>{9});
  EXPECT_EQ(found("vtr-pump"), (std::vector<std::int64_t>{9, 7}));
  RecordQuery by_serial;
  by_serial.serial_part = "sn2";
  EXPECT_EQ(ids(*store, by_serial), std::vector<std::int64_t>{9});
  RecordRow row;
  row.time_utc = "2026-01-03T00:00:00.000Z";
  row.serial_number = "SN3";
  row.log_text = "Erasing again\r\n";
  std::string error;
  ASSERT_TRUE(store->add(row, error)) << error;
  EXPECT_EQ(found("erasing"), (std::vector<std::int64_t>{row.id, 7}));
}

// Filters that many rows pass are read another way than those few pass
// (along the order's index; a text beside a serial filter row by row in the
// full-text index): the same rows come out, in the same order, counted the
// same.
TEST(RecordWords, FiltersOfManyRowsGiveTheSameRows) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  ASSERT_TRUE(store);
  std::vector<RecordRow> rows;
  for (int i = 0; i < 12000; ++i) {
    RecordRow row;
    row.time_utc = "2026-12-01T10:00:" + std::to_string(10 + i % 50) + ".000Z";
    row.serial_number = i % 2 ? "SN-ODD" : "SN-EVEN-" + std::to_string(i % 10);
    row.operation = i % 3 ? RecordOperation::byte_write : RecordOperation::firmware_load;
    row.message = std::string("Common ") + (i % 4 ? "plain" : "fourth");
    rows.push_back(row);
  }
  std::string error;
  ASSERT_TRUE(store->add_all(rows, error)) << error;
  // The many rows are moved into the database at once: the next process to
  // open the record does not read them all back from a long WAL file.
  EXPECT_EQ(fs::file_size(tmp / (std::string(kDatabaseFileName) + "-wal")), 0u);
  struct Case {
    const char* serial_part;
    const char* text;
    bool firmware;
  };
  for (const Case& c :
       {Case{"", "common", false}, Case{"", "fourth", false}, Case{"even-4", "common", false},
        Case{"sn", "plain", true}, Case{"odd", "common", false}, Case{"EVEN-2", "fourth", true}}) {
    SCOPED_TRACE(std::string(c.serial_part) + " " + c.text + (c.firmware ? " firmware" : ""));
    std::vector<std::int64_t> want;
    for (const RecordRow& row : rows) {
      std::string serial = row.serial_number, part = c.serial_part;
      for (char& ch : serial) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (char& ch : part) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const std::string message = row.message;
      const bool text = std::string(c.text) == "common" ||
                        (std::string(c.text) == "fourth") == (message == "Common fourth");
      if (serial.find(part) != std::string::npos && text &&
          (!c.firmware || row.operation == RecordOperation::firmware_load))
        want.push_back(row.id);
    }
    std::stable_sort(want.begin(), want.end(), [&](std::int64_t a, std::int64_t b) {
      const RecordRow& x = rows[static_cast<std::size_t>(a - 1)];
      const RecordRow& y = rows[static_cast<std::size_t>(b - 1)];
      return std::tie(y.time_utc, y.id) < std::tie(x.time_utc, x.id);
    });
    RecordQuery query;
    query.serial_part = c.serial_part;
    query.text = c.text;
    if (c.firmware) query.operation = RecordOperation::firmware_load;
    EXPECT_EQ(count(*store, query), static_cast<long long>(want.size()));
    query.limit = 300;
    query.offset = static_cast<long long>(want.size()) / 2;
    const std::vector<std::int64_t> middle(
        want.begin() + query.offset,
        want.begin() +
            std::min<long long>(query.offset + 300, static_cast<long long>(want.size())));
    EXPECT_EQ(ids(*store, query), middle);
  }
}

// A unit's few rows beside words that thousands of rows hold are tested one
// by one against each word the text's pieces begin: the same rows as the
// text alone finds among the unit's, and a word that came with a note added
// since the last list is found too.
TEST(RecordWords, AUnitsRowsTestedOneByOneFindWhatTheTextFinds) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  ASSERT_TRUE(store);
  std::vector<RecordRow> rows(5000);
  for (RecordRow& row : rows) {
    row.time_utc = "2026-12-01T10:00:00.000Z";
    row.serial_number = "BULK-1";
    row.file_name = "VTR-FAN.hex";
    row.message = "eeprom eeproms eepromx write-back";
  }
  const char* unit_messages[] = {"EEPROM written", "eepromx write-back done",
                                 "nothing here",   "Eeproms caf\xE9",
                                 "write back",     "writer backup"};
  for (const char* message : unit_messages) {
    RecordRow row;
    row.time_utc = "2026-12-02T10:00:00.000Z";
    row.serial_number = "ONE";
    row.file_name = std::string(message) == "nothing here" ? "vtr-fan.hex" : "";
    row.message = message;
    rows.push_back(row);
  }
  std::string error;
  ASSERT_TRUE(store->add_all(rows, error)) << error;
  // ids 5001-5006 are the unit's, in the order of unit_messages.
  struct Case {
    const char* text;
    std::vector<std::int64_t> unit;  // newest first
  };
  const std::vector<Case> cases = {
      {"eeprom", {5004, 5002, 5001}},
      {"EEPROMX", {5002}},
      {"eeproms", {5004}},
      {"eeprom writ", {5002, 5001}},
      {"writ", {5006, 5005, 5002, 5001}},
      {"write-back", {5005, 5002}},
      {"write-", {5006, 5005, 5002}},  // the start of "writer" too
      {"vtr-fan.hex", {5003}},
      {"eeprom eepromz", {}},
      {"eeprom caf\xE9", {5004}},
      // The query language's syntax is never read from the text here either.
      {"\"EEPROM\"", {5004, 5002, 5001}},
      {"eeprom*", {5004, 5002, 5001}},
      {"NEAR(eeprom", {}},
      {"eeprom OR nothing", {}},
      {"col:eeprom", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordQuery query;
    query.text = c.text;
    std::vector<std::int64_t> unit;
    for (const std::int64_t id : ids(*store, query))
      if (id > 5000) unit.push_back(id);
    EXPECT_EQ(unit, c.unit);
    query.serial_number = "ONE";
    EXPECT_EQ(ids(*store, query), c.unit);
    EXPECT_EQ(count(*store, query), static_cast<long long>(c.unit.size()));
    query.serial_number.clear();
    query.serial_part = "on";
    EXPECT_EQ(ids(*store, query), c.unit);
  }
  RecordQuery query;
  query.text = "eeprom";
  query.serial_number = "ONE";
  ASSERT_EQ(count(*store, query), 3);
  // A note's words are its operation's: the unit keeps its count of rows.
  RecordNote note;
  note.operation_uuid = rows[5002].uuid;
  note.text = "eepromz seen";
  ASSERT_TRUE(store->add_note(note, error)) << error;
  EXPECT_EQ(ids(*store, query), (std::vector<std::int64_t>{5004, 5003, 5002, 5001}));
}
