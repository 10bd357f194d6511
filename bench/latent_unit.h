#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/comm/connection.h"
#include "core/comm/usb_driver.h"
#include "support/sim_unit.h"

namespace vantrel::bench {

// A fresh simulated unit (holding the first sample application) answering
// after `latency_us`, from a private copy of the library so that the setting
// applies, and without a trace, which a real link does not keep either. The
// program-wide connection is open to it.
class LatentUnit {
 public:
  explicit LatentUnit(long latency_us) {
    const std::filesystem::path library = dir_ / "libvantrel-sim-bench.so";
    std::filesystem::copy_file(VANTREL_SIM_LIBRARY, library);
    setenv("VANTREL_SIM", ("latency_us=" + std::to_string(latency_us)).c_str(), 1);
    setenv("VANTREL_SIM_DIR", (dir_ / "unit").c_str(), 1);
    std::string error;
    if (!usb_driver().load(library.string(), error)) std::abort();
    connection() = Connection();
    if (!connection().find_device()) std::abort();
    connection().open_device();
  }
  ~LatentUnit() {
    connection().close_device();
    usb_driver().unload();
  }
  LatentUnit(const LatentUnit&) = delete;
  LatentUnit& operator=(const LatentUnit&) = delete;

 private:
  test::TempDir dir_;
};

}  // namespace vantrel::bench
