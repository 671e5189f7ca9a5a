// Where the folders the host switches on (Logs, Receipts, Reversals) are looked for: under the
// folder named by ZTINGENICO_OUTPUT_DIR, else under the current directory. A host that runs as
// a Windows service starts in System32 and names a folder of its own here.
#pragma once

#include <string>

namespace zt {

// The setting that names the folder above Logs/, Receipts/ and Reversals/.
extern const char kSettingOutputDir[];

// `folder` ("Logs") under ZTINGENICO_OUTPUT_DIR ("D:\\POS\\Logs" or "/srv/pos/Logs"), or
// `folder` itself, relative to the current directory, when the setting is unset or empty.
// Read at each use, as every setting is.
std::string OutputFolder(const char* folder);

}  // namespace zt
