// The sample applications installed next to the program: every function's
// block reads as its editor expects, the constants file holds the defaults,
// and a fresh simulated unit starts with them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "core/comm/commands.h"
#include "core/definitions/const_file.h"
#include "core/editing/editor_kinds.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"

using namespace vantrel;

namespace {

const std::string kBinDir = std::string(VANTREL_BIN_DIR) + "/";

// The byte is sign and magnitude, not two's complement: bit 7 is the sign and the low seven bits
// the size. 0x8C gives -(0x0C) = -12, and 0x80 gives 0.
int decode(uint8_t b) {
  return b & 0x80 ? -(b & 0x7F) : b;
}

// The data bytes of a constants file's type 03 records, by address.
std::map<int, uint8_t> constants_file(const std::string& path) {
  std::map<int, uint8_t> bytes;
  std::istringstream in(test::read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    // The columns are fixed: colon, two digits of count, four of address, two of type, then data
    // from column 9. Eleven characters is a record with no data bytes but its checksum, so
    // anything shorter is skipped before substr() and stoi() touch it. The checksum itself is not
    // compared.
    if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "03") continue;
    const int n = std::stoi(line.substr(1, 2), nullptr, 16);
    const int address = std::stoi(line.substr(3, 4), nullptr, 16);
    for (int i = 0; i < n; ++i)
      bytes[address + i] = static_cast<uint8_t>(std::stoi(line.substr(9 + 2 * i, 2), nullptr, 16));
  }
  return bytes;
}

class Samples : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Samples, EveryFunctionReadsAsItsEditorExpects) {
  test::install_test_handlers();
  const std::string app = GetParam();
  Definitions defs;
  load_definitions(kBinDir, app, defs);
  ASSERT_EQ(test::take_messages(), "");
  EXPECT_EQ(defs.def_application, app);
  const auto cst = constants_file(kBinDir + app + ".cst");
  // The map holds each address once, so a byte given twice does not raise the count, while a gap
  // or a surplus byte makes it differ from const_size.
  EXPECT_EQ(cst.size(), static_cast<std::size_t>(defs.const_size));

  std::map<std::string, int> kinds;
  for (int i = 0; i < defs.function_count; ++i) {
    const std::string type = defs.function_types[static_cast<std::size_t>(i)];
    SCOPED_TRACE(defs.function_names[static_cast<std::size_t>(i)]);
    const EditorKindInfo* kind = find_editor_kind(type);
    ASSERT_TRUE(kind) << type;
    ++kinds[type];
    const BlockShape shape = kind->shape;
    FunctionBlock block;
    std::string error;
    ASSERT_TRUE(read_function_block(defs, i, shape.values, shape.data_lines, block, error))
        << error;
    for (int k = 0; k < shape.values; ++k) {
      const int address = block.addresses[static_cast<std::size_t>(k)];
      EXPECT_GE(address, defs.const_start);
      EXPECT_LT(address, defs.const_start + defs.const_size);
      // An assertion, because the next line's at() would throw for an address the file lacks.
      ASSERT_EQ(cst.count(address), 1u);
      EXPECT_EQ(cst.at(address), block.defaults[static_cast<std::size_t>(k)]) << address;
    }
    if (kind->has_slider()) {
      const int min = std::stoi(block.data[static_cast<std::size_t>(kind->minimum_line)]);
      const int max = std::stoi(block.data[static_cast<std::size_t>(kind->minimum_line + 1)]);
      EXPECT_LE(-127, min);
      EXPECT_LE(min, max);
      EXPECT_LE(max, 127);
      // The slider's value is the last default: a switched slider has its switch byte before it, a
      // plain slider has just the one byte.
      const int value = decode(block.defaults.back());
      EXPECT_TRUE(min <= value && value <= max) << value;
    }
    if (kind->kind == EditorKind::picture_choice) {
      EXPECT_TRUE(std::filesystem::exists(kBinDir + block.data[7])) << block.data[7];
      EXPECT_TRUE(std::filesystem::exists(kBinDir + block.data[8])) << block.data[8];
    }
  }
  EXPECT_EQ(kinds.size(), 4u);  // all four editors
}

TEST_P(Samples, ImageNamesItsApplication) {
  // The image carries the header by which the unit reports its application
  // (status 0, then the name) in one record at 0x1000.
  const std::string name = GetParam();
  // The zero is added as a char of its own, since a string literal would end at it. For VTR-PUMP
  // the header is 4 + 1 + 1 + 8 = 14 bytes.
  const std::string header = std::string("VNTR") + '\0' + static_cast<char>(name.size()) + name;
  std::string record = ":";
  char digits[3];
  auto add = [&](int byte) {
    std::snprintf(digits, sizeof digits, "%02X", byte & 0xFF);
    record += digits;
  };
  // Count, address 0x1000 high byte first, and type 00. For VTR-PUMP the record so begins
  // ":0E100000". The search text stops before the checksum, which is therefore left unchecked.
  for (int byte : {static_cast<int>(header.size()), 0x10, 0x00, 0x00}) add(byte);
  for (char c : header) add(static_cast<unsigned char>(c));
  EXPECT_NE(test::read_file(kBinDir + name + ".hex").find(record), std::string::npos) << record;
}

INSTANTIATE_TEST_SUITE_P(Installed, Samples, ::testing::Values("VTR-PUMP", "VTR-FAN"));

TEST(FreshUnit, HoldsTheFirstSampleWithItsDefaults) {
  test::SimUnit unit;
  Connection& conn = unit.open();
  conn.query_application();
  EXPECT_EQ(conn.app_status, 0);
  EXPECT_EQ(conn.app_name, "VTR-PUMP");
  for (auto [address, value] : constants_file(kBinDir + "VTR-PUMP.cst"))
    EXPECT_EQ(read_eeprom_byte(static_cast<int16_t>(address), conn), value) << address;
}
