/*
 * Holds the single AppContext and hands out its address.
 */
#include "app/app_context.h"

namespace app {

namespace {
AppContext appCtx_;
}

AppContext* getAppContext() { return &appCtx_; }

}  // namespace app
