/*
 * Names the header values and tags that the writer puts into the site file and the reader searches
 * for. Both sides share these constants, so changing a tag's string makes that field in files
 * already saved count as missing.
 */
#pragma once

#include <cstdint>

#include "foundation/io/archive_types.h"

// The tags of "user.sitedata".
namespace sitedata {

constexpr uint8_t MAGIC[4] = {'r', 'l', 'u', 'd'};
constexpr uint32_t VERSION = 1;
// Tags start at this offset; the reader rejects anything shorter.
constexpr uint32_t HEADER_SIZE = 12;

// The four top-level sections, each looked up from the start of the body, so their order in the
// file is free.
constexpr uint32_t K_TREE = io::fourCC("ludt");
constexpr uint32_t K_FAVORITES = io::fourCC("ludf");
constexpr uint32_t K_SESSION = io::fourCC("luds");
constexpr uint32_t K_MAP = io::fourCC("ludm");

constexpr uint32_t K_DEVICE_STATES = io::fourCC("tsik");
// First field of a device record, and so the mark where the reader starts a new one.
constexpr uint32_t K_DEVICE_ID = io::fourCC("tidi");
constexpr uint32_t K_INFO_OPEN = io::fourCC("tiek");
constexpr uint32_t K_DEVICE_ORDER = io::fourCC("tiso");
// Used both in device records and inside a pane's view object.
constexpr uint32_t K_VIEW_LAYOUT = io::fourCC("dwrp");
constexpr uint32_t K_IMAGE = io::fourCC("imag");
constexpr uint32_t K_CATEGORY_STATES = io::fourCC("tsck");
constexpr uint32_t K_CATEGORY_ID = io::fourCC("ciid");
constexpr uint32_t K_CATEGORY_ORDER = io::fourCC("cido");
constexpr uint32_t K_CATEGORY_EXPANDED = io::fourCC("ciex");
constexpr uint32_t K_GROUP_STATES = io::fourCC("tsgk");
constexpr uint32_t K_GROUP_ID = io::fourCC("giid");
constexpr uint32_t K_GROUP_ORDER = io::fourCC("gido");
constexpr uint32_t K_GROUP_EXPANDED = io::fourCC("giex");
constexpr uint32_t K_FAVORITE_STATES = io::fourCC("tsfk");
constexpr uint32_t K_FAVORITE_NAME = io::fourCC("fina");
constexpr uint32_t K_FAVORITE_ORDER = io::fourCC("fido");

constexpr uint32_t K_FAVORITE_LIST = io::fourCC("favs");
// Begins each favorite and also names the last session.
constexpr uint32_t K_LABEL = io::fourCC("labl");
constexpr uint32_t K_PANES = io::fourCC("lyos");
constexpr uint32_t K_COLLAPSED = io::fourCC("lmek");

constexpr uint32_t K_PANE_DEVICE = io::fourCC("vdid");
constexpr uint32_t K_PANE_CELL = io::fourCC("glay");
constexpr uint32_t K_PANE_STREAM = io::fourCC("str1");
constexpr uint32_t K_STREAM_MODE = io::fourCC("stye");
constexpr uint32_t K_STREAM_SPEED = io::fourCC("stwk");
constexpr uint32_t K_STREAM_ID = io::fourCC("spid");
constexpr uint32_t K_PANE_VIEW = io::fourCC("viw1");
constexpr uint32_t K_PANE_KIND = io::fourCC("lit1");
constexpr uint32_t K_PANE_MAP = io::fourCC("vmr1");

}  // namespace sitedata
