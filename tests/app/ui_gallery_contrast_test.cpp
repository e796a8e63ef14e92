// Every text of the start screen's tiles and header, of a video pane and of the exports popover
// stands out from its background by 4.5:1, measured in the pixels the gallery draws with the
// program's own fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gallery_png_test.h"
#include "text_contrast.h"

namespace {

struct Region {
  const char* text;
  int x0, y0, x1, y1;
  double ratio;
};

struct Scene {
  const char* name;
  std::vector<Region> regions;
};

class UiGalleryContrastTest : public GalleryPngTest {};

TEST_F(UiGalleryContrastTest, TextsStandOutFromTheirBackgrounds) {
  const Scene scenes[] = {
      {"sites",
       {
           {"Video", 80, 15, 140, 45, 4.5},
           {"Security", 160, 15, 235, 45, 4.5},
           {"Settings", 740, 15, 810, 45, 4.5},
           {"Accounts", 20, 75, 100, 100, 4.5},
           {"Add site", 830, 75, 900, 100, 4.5},
           {"Edit", 930, 75, 1000, 100, 4.5},
           {"Airport cargo", 20, 230, 180, 268, 4.5},
           {"Airport cargo's 31 cameras", 60, 295, 130, 320, 4.5},
           {"Bridge control", 200, 230, 362, 268, 4.5},
           {"Bridge control's 3 cameras", 240, 295, 300, 320, 4.5},
           {"City hall", 410, 230, 510, 268, 4.5},
           {"Elbe tunnel", 750, 230, 890, 268, 4.5},
           {"Remote kiosk", 290, 390, 450, 420, 4.5},
           {"Offline", 330, 436, 420, 450, 4.5},
           {"Stadium", 680, 390, 780, 420, 4.5},
           {"Stadium's 25 cameras", 695, 450, 760, 475, 4.5},
           {"Trade fair", 850, 390, 970, 420, 4.5},
           {"Search...", 40, 556, 225, 582, 4.5},
       }},
      {"pane",
       {
           {"Entrance", 60, 20, 140, 44, 4.5},
           {"Dynamic transcoding technology", 380, 20, 560, 36, 4.5},
           {"Image settings", 60, 75, 180, 97, 4.5},
           {"Quality", 28, 115, 84, 137, 4.5},
           {"Transcoded", 88, 115, 180, 137, 4.5},
           {"0", 30, 153, 48, 167, 4.5},
           {"100", 188, 153, 212, 167, 4.5},
           {"Show VCA", 90, 185, 180, 207, 4.5},
           {"REC", 30, 370, 70, 390, 4.5},
           {"Instant playback", 530, 360, 630, 400, 4.5},
           {"Sync", 665, 220, 720, 245, 4.5},
           {"Entra...", 700, 20, 760, 44, 4.5},
       }},
      {"sharing",
       {
           {"Exports", 140, 98, 220, 120, 4.5},
           {"Save snapshots", 135, 138, 265, 160, 4.5},
           {"Export video", 148, 179, 252, 200, 4.5},
           {"Progress...", 60, 219, 150, 240, 4.5},
           {"Clear", 275, 219, 325, 240, 4.5},
           {"Lobby", 135, 261, 195, 282, 4.5},
           {"42%", 36, 289, 64, 303, 4.5},
           {"12/17/2026 9:01 am", 78, 289, 185, 303, 4.5},
           {"Pause", 258, 271, 302, 287, 4.5},
           {"LIVE", 36, 349, 64, 363, 4.5},
           {"Done", 34, 409, 66, 423, 4.5},
           {"Open", 260, 391, 302, 407, 4.5},
           {"Copy link", 250, 451, 310, 467, 4.5},
           {"Error", 34, 529, 66, 543, 4.5},
           {"No recordings in export range", 78, 529, 240, 543, 4.5},
           {"Exports on the bar", 48, 560, 112, 582, 4.5},
       }},
      {"sharing-export",
       {
           {"Export video", 470, 22, 590, 44, 4.5},
           {"Export range", 150, 78, 275, 100, 4.5},
           {"From", 120, 112, 170, 132, 4.5},
           {"the start's date", 120, 133, 215, 152, 4.5},
           {"the start's time", 240, 133, 335, 152, 4.5},
           {"To", 120, 162, 150, 182, 4.5},
           {"Target", 78, 349, 135, 369, 4.5},
           {"FTP", 78, 374, 118, 394, 4.5},
           {"Deselect all", 835, 76, 938, 96, 4.5},
           {"Entrance", 378, 276, 455, 296, 4.5},
           {"Gate", 378, 536, 425, 556, 4.5},
           {"Backup", 398, 569, 462, 589, 4.5},
           {"Open folder", 95, 664, 200, 688, 4.5},
           {"Export", 750, 664, 820, 688, 4.5},
           {"Cancel", 862, 664, 930, 688, 4.5},
       }},
  };
  for (const Scene& scene : scenes) {
    draw(scene.name);
    if (HasFatalFailure() || IsSkipped()) return;
    for (const Region& r : scene.regions) {
      const TextContrast c = textContrast([this](int x, int y) { return pixel(x, y); }, r.x0, r.y0, r.x1, r.y1);
      EXPECT_GE(c.ratio, r.ratio) << scene.name << ": \"" << r.text << "\" " << std::hex << c.text << " on "
                                  << c.background;
    }
    TearDown();
    surface_ = nullptr;
    png_.clear();
  }
}

}  // namespace
