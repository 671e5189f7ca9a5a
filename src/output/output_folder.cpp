#include "output/output_folder.h"

#include "platform/platform.h"

namespace zt {

const char kSettingOutputDir[] = "ZTINGENICO_OUTPUT_DIR";

std::string OutputFolder(const char* folder) {
  std::string base = platform::Setting(kSettingOutputDir, "");
  if (base.empty()) return folder;
  // Both separators end a folder name on Windows; "/" serves both systems.
  if (base.back() != '/' && base.back() != '\\') base += '/';
  return base + folder;
}

}  // namespace zt
