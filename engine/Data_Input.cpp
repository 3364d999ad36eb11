// Structure model reader: the four sections of zerulan.dat and their report echo.
#include "engine_main.h"

namespace zerulan {

void GlobalModel::READ_LAYERS() {}
void GlobalModel::READ_STACKING() {}
void GlobalModel::READ_RECIP_SPACE() {}
void GlobalModel::READ_POWDER_INPUT() {}

}  // namespace zerulan
