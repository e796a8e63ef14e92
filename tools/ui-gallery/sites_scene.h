#pragma once

#include <memory>

class GalleryViewManager;
class UIView;

// The start screen at 1024 x 600 over twenty sites of an in-memory lobby (one an offline cloud
// site, some with a colour of their own): the site grid in its honeycomb between the header and
// footer bands ("sites"), or the map tab after the map toggle, with its site list beside the
// map over the tile proxy of tests/fakes on loopback ("sites-map"; run it in a network
// namespace). The data folder's pictures are left out. The screen lays out against the content
// layer, so the scene's root becomes the manager's root view first.
std::shared_ptr<UIView> makeSitesScene(GalleryViewManager& manager);
std::shared_ptr<UIView> makeSitesMapScene(GalleryViewManager& manager);
