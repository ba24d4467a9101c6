#pragma once
// The program's own embedded files, generated at build time from ui/'s build
// output and from app/icons/.
#include "shell/assets.hpp"

namespace pylonne::shell {

const AssetTable& page_assets();
const AssetTable& icon_assets();

}  // namespace pylonne::shell
