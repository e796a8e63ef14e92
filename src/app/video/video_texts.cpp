/*
 * Resolves the id against the language current at each call and keeps no result.
 */
#include "app/video/video_texts.h"

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"

namespace app {

const char16_t* videoText(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

}  // namespace app
