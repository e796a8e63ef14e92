// Every text of the start screen's tiles and header, of a video pane, of the exports popover, of the
// dialogs (the licence question in both its states, the alerts of each look, the settings, the
// updater, the log-on question), of the site settings' pages, the site conversion, the cloud
// accounts and the pre-position's save, of the configuration pane's pages, the date picker, the
// notifications and the options stands out from its background by 4.5:1, measured in the pixels
// the gallery draws with the program's own fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gallery_png_test.h"
#include "text_contrast.h"

namespace {

// One text to measure: a rectangle in the scene's picture and the contrast the text in it has to
// reach. The check works on pixels alone, so the rectangle should hold the text together with some
// of its background and as little else as possible; a neighbouring icon or border would enter the
// measurement too.
struct Region {
  // Used only in the failure message and never compared with what is drawn. It may therefore
  // describe the text ("the latitude") or carry a suffix that tells equal texts apart, as "Cancel
  // (2)" does in the site-dialogs scene. A wrong label can't make a check fail, but it would send
  // the reader to the wrong place.
  const char* text;
  // Left, top, right and bottom in pixels of the whole picture, not relative to a dialog or pane.
  // "Video" at 80, 15, 140, 45 is a field 60 wide and 30 high. If the gallery moves a piece, its
  // rectangles have to move along, or they go on measuring whatever is now at the old place.
  int x0, y0, x1, y1;
  // The lowest contrast accepted, as the first number of "4.5:1". A value equal to it passes. It
  // is kept per region so that one text can be given another limit, though the table uses 4.5
  // throughout.
  double ratio;
};

// A gallery scene and the texts to measure in it. Grouping them this way means the scene is drawn
// once and all its regions are read from the same picture, however many there are.
struct Scene {
  // Passed to draw() as it stands, so it has to be a scene name the gallery knows. It also opens
  // each failure message, because the same text, such as "Cancel", occurs in several scenes.
  const char* name;
  // Scenes differ widely in size, from four regions in "controls" to dozens in "site-dialogs". A
  // scene with an empty list would still be drawn, but no contrast would be checked in it.
  std::vector<Region> regions;
};

// Has no SetUp that draws, unlike the gallery fixtures made for a single scene: the test body
// draws one scene after another itself. The inherited draw(), pixel(), surface_ and png_ are all
// it needs.
class UiGalleryContrastTest : public GalleryPngTest {};

// Draws each scene in turn, measures its regions and clears the fixture for the next one. Contrast
// failures are collected, so one run lists the texts below their limit across all scenes, while a
// scene that can't be drawn ends the test and leaves the scenes after it unmeasured.
TEST_F(UiGalleryContrastTest, TextsStandOutFromTheirBackgrounds) {
  // Each row gives the label, then left, top, right, bottom and the limit. Several scenes place
  // many dialogs in one tall picture: the regions of "app-dialogs" reach down to y 1722 and those
  // of "site-dialogs" to 1926, so y values beyond a window's height are intended. To cover a new
  // text, add a row to the scene that shows it; a new scene needs only its name and its rows, as
  // the loop below takes both from here.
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
           {"Current playback time", 145, 225, 320, 247, 4.5},
           {"Entrance", 378, 276, 455, 296, 4.5},
           {"Archive, the only account offered", 398, 309, 462, 329, 4.5},
           {"Gate", 378, 536, 425, 556, 4.5},
           {"Backup", 398, 569, 462, 589, 4.5},
           {"Open folder", 95, 664, 200, 688, 4.5},
           {"Export", 750, 664, 820, 688, 4.5},
           {"Cancel", 862, 664, 930, 688, 4.5},
       }},
      {"dialogs",
       {
           {"Delete the recording", 190, 20, 370, 46, 4.5},
           {"Remember my decision", 55, 158, 190, 175, 4.5},
           {"OK", 310, 152, 372, 180, 4.5},
           {"Cancel", 410, 152, 485, 180, 4.5},
           {"Recorder unreachable", 700, 20, 900, 46, 4.5},
           {"the red alert's message, first line", 575, 77, 990, 95, 4.5},
           {"the red alert's message, last line", 575, 115, 990, 133, 4.5},
           {"Sign in", 190, 320, 270, 346, 4.5},
           {"Second page: the back button is shown", 25, 377, 340, 397, 4.5},
           {"Cameras", 730, 320, 815, 342, 4.5},
           {"Pushed page with a bar item", 465, 400, 700, 420, 4.5},
       }},
      {"app-dialogs",
       {
           {"Update 2.3.0.1", 150, 20, 380, 46, 4.5},
           {"This release brings offline maps", 30, 68, 490, 96, 4.5},
           {"Highlights", 15, 115, 110, 137, 4.5},
           {"the highlights", 15, 148, 250, 186, 4.5},
           {"Check on start", 80, 413, 200, 440, 4.5},
           {"Update", 283, 412, 375, 440, 4.5},
           {"Please read these carefully", 25, 670, 500, 710, 4.5},
           {"Select document", 12, 725, 150, 745, 4.5},
           {"End User License Agreement (option)", 240, 725, 475, 750, 4.5},
           {"End User Licence Agreement", 20, 775, 350, 805, 4.5},
           {"I accept, its box not yet enabled", 160, 1005, 410, 1025, 4.5},
           {"Version 2.2.0.36 (licence)", 25, 1080, 120, 1100, 4.5},
           {"Next", 410, 1070, 490, 1100, 4.5},
           {"Tavik", 700, 720, 750, 745, 4.5},
           {"Get support...", 880, 705, 995, 727, 4.5},
           {"Check for updates", 530, 786, 680, 808, 4.5},
           {"Check now", 805, 790, 990, 815, 4.5},
           {"Automatic (option)", 745, 830, 860, 852, 4.5},
           {"English (United States) (option)", 745, 870, 930, 893, 4.5},
           {"For changes of the date and time format", 550, 943, 930, 958, 4.5},
           {"Hidden dialogs", 530, 965, 640, 988, 4.5},
           {"Data Policy (option)", 300, 1340, 480, 1362, 4.5},
           {"I accept, its box enabled", 160, 1615, 410, 1635, 4.5},
           {"Accept", 395, 1680, 490, 1710, 4.5},
           {"Version 2.2.0.36 (last document)", 25, 1690, 120, 1710, 4.5},
           {"Export finished", 600, 1240, 820, 1265, 4.5},
           {"The clip was saved", 530, 1295, 860, 1315, 4.5},
           {"the alert's OK", 655, 1395, 720, 1420, 4.5},
           {"Authentication", 620, 1450, 850, 1475, 4.5},
           {"Provide user name and password", 530, 1492, 900, 1512, 4.5},
           {"User name", 530, 1560, 650, 1582, 4.5},
           {"Password", 530, 1612, 650, 1634, 4.5},
           {"Log on", 695, 1695, 785, 1722, 4.5},
       }},
      {"config-pane",
       {
           {"Configuration", 70, 14, 160, 28, 4.5},
           {"Device selection", 70, 28, 220, 46, 4.5},
           {"Select the devices", 30, 98, 450, 122, 4.5},
           {"Scan network", 80, 170, 200, 192, 4.5},
           {"Enter address", 330, 170, 450, 192, 4.5},
           {"Network address", 30, 220, 170, 242, 4.5},
           {"the typed address", 38, 264, 260, 287, 4.5},
           {"Secure connection", 30, 495, 180, 517, 4.5},
           {"User name and password will be sent unencrypted", 240, 497, 445, 527, 4.5},
           {"Add", 310, 555, 380, 585, 4.5},
           {"Close", 405, 555, 495, 585, 4.5},
           {"Device properties", 585, 28, 730, 46, 4.5},
           {"Enter the authentication information", 540, 92, 1000, 110, 4.5},
           {"Latitude", 545, 160, 615, 172, 4.5},
           {"the latitude", 733, 158, 900, 181, 4.5},
           {"Save", 810, 555, 900, 585, 4.5},
       }},
      {"workspace",
       {
           {"December", 740, 62, 910, 88, 4.5},
           {"Sun", 660, 105, 705, 126, 4.5},
           {"Wed", 805, 105, 845, 126, 4.5},
           {"Hours", 665, 400, 720, 420, 4.5},
           {"am", 932, 402, 957, 420, 4.5},
           {"pm", 962, 402, 988, 420, 4.5},
       }},
      {"popovers",
       {
           {"Live", 330, 55, 390, 75, 4.5},
           {"Export", 325, 142, 395, 162, 4.5},
           {"Quality:", 250, 265, 310, 287, 4.5},
           {"Medium (option)", 312, 265, 375, 287, 4.5},
           {"Frame rate", 458, 408, 545, 430, 4.5},
           {"Snapshot saved, over a light panel", 800, 110, 940, 132, 4.5},
           {"Link copied to clipboard", 805, 170, 1000, 192, 4.5},
       }},
      {"site-dialogs",
       {
           {"Site settings", 225, 20, 330, 46, 4.5},
           {"Details (general page bar)", 435, 20, 495, 46, 4.5},
           {"Design the site icon", 40, 70, 480, 112, 4.5},
           {"Name", 55, 150, 105, 172, 4.5},
           {"Harbour gate", 112, 150, 300, 172, 4.5},
           {"Color", 55, 220, 105, 242, 4.5},
           {"Auto", 113, 218, 168, 244, 4.5},
           {"Select image...", 340, 312, 470, 340, 4.5},
           {"Remove image", 340, 372, 470, 400, 4.5},
           {"OK", 305, 512, 372, 540, 4.5},
           {"Cancel", 405, 512, 485, 540, 4.5},
           {"Details (title)", 750, 20, 815, 46, 4.5},
           {"Set auto-logon", 560, 80, 965, 102, 4.5},
           {"Auto-logon", 900, 136, 995, 156, 4.5},
           {"Remember password", 550, 166, 640, 206, 4.5},
           {"Personal password", 840, 215, 995, 236, 4.5},
           {"Old", 530, 245, 565, 266, 4.5},
           {"Old password placeholder", 722, 250, 830, 272, 4.5},
           {"New", 530, 285, 570, 306, 4.5},
           {"New password placeholder", 722, 290, 915, 312, 4.5},
           {"Repeat new password", 722, 330, 895, 352, 4.5},
           {"The personal password note", 530, 365, 990, 392, 4.5},
           {"OK (2)", 810, 512, 876, 540, 4.5},
           {"Cancel (2)", 908, 512, 990, 540, 4.5},
           {"Details (remote title)", 240, 580, 320, 606, 4.5},
           {"Enter the logon information", 30, 630, 490, 672, 4.5},
           {"Logon", 435, 696, 495, 716, 4.5},
           {"User name (remote)", 28, 726, 120, 746, 4.5},
           {"Password (remote)", 28, 766, 110, 786, 4.5},
           {"Connection", 395, 806, 495, 826, 4.5},
           {"URL", 45, 844, 85, 866, 4.5},
           {"gate.example.org", 32, 870, 200, 892, 4.5},
           {"Secure connection (SSL)", 45, 914, 240, 936, 4.5},
           {"Port", 45, 984, 70, 1006, 4.5},
           {"8443", 32, 1010, 80, 1032, 4.5},
           {"OK (remote)", 305, 1072, 372, 1100, 4.5},
           {"Cancel (remote)", 405, 1072, 485, 1100, 4.5},
           {"Create a user-managed site", 670, 580, 895, 606, 4.5},
           {"A user-managed site is added", 530, 630, 900, 705, 4.5},
           {"Name (convert)", 550, 734, 600, 756, 4.5},
           {"Gateway", 535, 760, 640, 782, 4.5},
           {"Personal password", 550, 804, 700, 826, 4.5},
           {"New password placeholder (convert)", 518, 870, 820, 892, 4.5},
           {"OK (convert)", 810, 942, 876, 970, 4.5},
           {"Cancel (convert)", 908, 942, 990, 970, 4.5},
           {"Accounts", 185, 1140, 270, 1166, 4.5},
           {"Manage your cloud service accounts", 60, 1190, 360, 1212, 4.5},
           {"Tavik Farlink", 78, 1230, 180, 1252, 4.5},
           {"operator@harbour.example", 78, 1254, 225, 1268, 4.5},
           {"Disconnected", 78, 1272, 155, 1288, 4.5},
           {"Connecting to service", 78, 1344, 200, 1358, 4.5},
           {"Edit", 335, 1248, 395, 1276, 4.5},
           {"Add account", 40, 1532, 160, 1560, 4.5},
           {"Done", 315, 1532, 385, 1560, 4.5},
           {"Account settings", 660, 1140, 830, 1166, 4.5},
           {"Enter the necessary settings", 535, 1182, 890, 1222, 4.5},
           {"Account type", 530, 1256, 640, 1278, 4.5},
           {"Tavik Farlink (type)", 683, 1256, 790, 1278, 4.5},
           {"User name (account)", 530, 1330, 620, 1352, 4.5},
           {"operator@harbour.example (field)", 657, 1330, 862, 1352, 4.5},
           {"Password (account)", 530, 1380, 615, 1402, 4.5},
           {"Remove account", 538, 1532, 670, 1560, 4.5},
           {"Save (account)", 818, 1532, 890, 1560, 4.5},
           {"Save pre-position", 110, 1610, 255, 1636, 4.5},
           {"Slot", 25, 1670, 65, 1692, 4.5},
           {"1: Quay", 132, 1670, 195, 1692, 4.5},
           {"Name (preset)", 55, 1716, 105, 1738, 4.5},
           {"Quay", 133, 1720, 200, 1742, 4.5},
           {"Save (preset)", 112, 1782, 184, 1810, 4.5},
           {"Cancel (preset)", 212, 1782, 296, 1810, 4.5},
           {"Personal password (convert, section closed)", 550, 1834, 700, 1856, 4.5},
           {"Auto-logon (convert, section closed)", 550, 1904, 640, 1926, 4.5},
       }},
      {"controls",
       {
           {"Day (option)", 25, 318, 78, 337, 4.5},
           {"Week (option)", 88, 318, 140, 337, 4.5},
           {"Month (option)", 150, 318, 208, 337, 4.5},
           {"0 (switch)", 25, 358, 55, 377, 4.5},
       }},
  };
  // The scenes share one fixture object, because they run inside one test. Whatever a pass leaves
  // in the fixture is met by the next, hence the clearing at the end of the loop.
  for (const Scene& scene : scenes) {
    draw(scene.name);
    // A fatal assertion or a skip inside draw() leaves only draw(), not this function, so both
    // have to be asked for here. Without the check the loop would go on to read pixels of a
    // picture that was never made. Contrast failures come from EXPECT_GE, which is not fatal, so
    // they don't stop the loop at the next scene.
    if (HasFatalFailure() || IsSkipped()) return;
    for (const Region& r : scene.regions) {
      // The measurement is given only a function from coordinates to colour and the four edges.
      // The lambda captures this because pixel() is a member that reads the scene just drawn, so
      // the call has to come before surface_ is cleared below.
      const TextContrast c = textContrast([this](int x, int y) { return pixel(x, y); }, r.x0, r.y0, r.x1, r.y1);
      // EXPECT rather than ASSERT, so the remaining regions are still measured after a failure.
      // The message adds the text and background colours that were found. std::hex stays in force
      // for both, and it prints no leading zeros: a colour 0x045D8C appears as 45d8c.
      EXPECT_GE(c.ratio, r.ratio) << scene.name << ": \"" << r.text << "\" " << std::hex << c.text << " on "
                                  << c.background;
    }
    // The framework calls TearDown only once, after the test body, but each scene makes a picture
    // of its own. Calling it here finishes with this scene's picture before draw() makes the next;
    // otherwise only the last one would be handled.
    TearDown();
    // The framework's own call of TearDown still follows after the last scene. With the pointer
    // reset, that call doesn't meet a surface that has already been dealt with.
    surface_ = nullptr;
    // Emptied along with the surface, so that nothing of this scene is left in the fixture when
    // the next one is drawn.
    png_.clear();
  }
}

}  // namespace
