#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// The dialogs around a stored site: the site settings on their first page, on the personal
// passwords of a user-managed site and on the gateway of a site with remote access; the offer to
// convert a remote site with its password section open; the save of a camera pre-position; the
// cloud accounts on their list with two accounts and on the edit page of the first; the
// conversion once more with the section closed. 1024 x 2030.
std::shared_ptr<UIView> makeSiteDialogsScene(GalleryViewManager& manager);
