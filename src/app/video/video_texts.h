/*
 * Gives the image panes named numeric keys for their texts and one lookup that turns a key into a
 * string. Callers pass a VideoText value, which converts to the plain integer that videoText
 * takes, so the compiler does not check that a number belongs to the enum.
 */
#pragma once

#include <cstdint>

namespace app {

// Ids in the localised text table of the texts the image panes show.
enum VideoText : uint32_t {
  // Each value is the key used for the lookup, so changing a number selects a different text,
  // while reordering the lines changes nothing.
  VT_Sync = 53,
  VT_Name = 62,
  VT_Save = 70,
  VT_ImageSettingsHelp = 252,
  VT_MapButtonHelp = 253,
  VT_TalkHelp = 254,
  VT_TalkTitle = 255,
  VT_FullScreenHelp = 256,
  VT_InstantPlaybackHelp = 257,
  VT_InstantPlaybackTitle = 258,
  VT_RecHelp = 259,
  VT_RecTitle = 260,
  VT_PtzHelp = 261,
  VT_AlarmHelp = 262,
  VT_AlarmTitle = 263,
  VT_DewarpHelp = 264,
  VT_MountingHelp = 265,
  VT_SlotHelp = 266,
  VT_PresetNameHelp = 267,
  VT_PresetBarHelp = 268,
  VT_VideoViewHelp = 269,
  // Values are written out because the numbering has gaps: counting on from 269 would give 270
  // here, not 271.
  VT_ImageSettings = 271,
  VT_ModeAutomatic = 272,
  VT_ModeOriginal = 273,
  VT_ModeSnapshots = 274,
  VT_Quality = 275,
  VT_ModeTranscoded = 276,
  VT_ShowVca = 277,
  VT_PresetShort = 476,
  VT_SavePreset = 477,
  VT_UnnamedPreset = 478,
  VT_Slot = 479,
  VT_SlotNumber = 480,
  VT_Presets = 481,
  VT_SavePresetEllipsis = 482,
  VT_PresetSaved = 483,
  VT_LiveExport = 497,
  VT_LiveExportRemote = 498,
  VT_InstallMicrophone = 499,
  VT_NoMicrophone = 500,
  VT_InstantPlayback = 501,
  VT_LiveExportError = 502,
  VT_LiveExportLimit = 503,
  VT_NoRecording = 504,
  VT_Seeking = 505,
  VT_Synchronizing = 506,
  VT_DynamicTranscoding = 507,
  VT_MountAutomatic = 509,
  VT_MountCeiling = 510,
  VT_MountFloor = 511,
  VT_Mounting = 512,
  VT_MountWall = 513,
  VT_DewarpCorridor = 514,
  VT_DewarpOriginal = 515,
  VT_DewarpPanorama = 516,
  VT_DewarpCombination = 517,
  VT_DewarpQuad = 518,
  VT_DewarpDoublePanorama = 519,
  VT_DewarpSingle = 520,
};

// The text of the id in the current language.
const char16_t* videoText(uint32_t id);

}  // namespace app
