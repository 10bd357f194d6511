// The simulated unit itself: what it keeps between runs and who may open it.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::SimUnit;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t kMark = 0x42;

bool holds_application(const std::vector<uint8_t>& flash) {
  return flash.size() == 0x10000 && flash[0x1000] == 'V' && flash[0x1001] == 'N';
}

}  // namespace

// A unit whose flash is erased and whose EEPROM byte 5 holds kMark; then one
// memory file goes missing or has the wrong size. Only that file is seeded
// again; the other keeps what it held.
TEST(SimulatedUnit, ReseedsOnlyTheMemoryFileThatIsMissing) {
  struct {
    const char* file;
    bool remove;  // else cut to 100 bytes
    bool eeprom_survives, flash_survives;
  } cases[] = {
      {"eeprom.bin", true, false, true},
      {"eeprom.bin", false, false, true},
      {"flash.bin", true, true, false},
      {"flash.bin", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.remove ? " removed" : " cut short"));
    TempDir dir;
    {
      SimUnit unit("", dir / "unit");
      unit.open();
      erase_flash(connection());
      write_eeprom_byte(5, kMark, connection());
    }
    const fs::path file = dir / "unit" / c.file;
    if (c.remove)
      fs::remove(file);
    else
      fs::resize_file(file, 100);
    SimUnit unit("", dir / "unit");
    unit.open();
    EXPECT_EQ(read_eeprom_byte(5, connection()) == kMark, c.eeprom_survives);
    EXPECT_EQ(!holds_application(unit.flash()), c.flash_survives);
    EXPECT_EQ(unit.eeprom().size(), 2048u);
  }
}

// A second program opening the same unit folder is refused until the first
// closes it; another folder is a unit of its own.
TEST(SimulatedUnit, OpensForOneProgramAtATime) {
  TempDir dir;
  SimUnit unit("", dir / "unit");
  Connection& conn = unit.open();
  // Another program: its own copy of the library, with the same folder.
  const fs::path copy = dir / "libvantrel-sim-other.so";
  fs::copy_file(VANTREL_SIM_LIBRARY, copy);
  UsbDriver other;
  std::string error;
  ASSERT_TRUE(other.load(copy.string(), error)) << error;
  void* handle = nullptr;
  EXPECT_NE(other.SI_Open(0, &handle), 0) << "opened while the first program has it open";
  conn.close_device();
  EXPECT_EQ(other.SI_Open(0, &handle), 0);
  EXPECT_NE(conn.driver->SI_Open(0, &handle), 0) << "and now the first is refused";
  EXPECT_EQ(other.SI_Close(handle), 0);
}
