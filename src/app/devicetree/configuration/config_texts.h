/*
 * Gives names to the numeric text ids of the configuration pages and looks them up in the current
 * language. The language is read on each call to text(), so a caller that stores or copies a
 * result keeps the wording of that moment. One warning bypasses the ids and carries its two
 * wordings here.
 */
#pragma once

#include <cstdint>

#include "foundation/platform/language.h"
#include "foundation/platform/localized_text.h"

// The text ids of the configuration pane and its pages.
namespace configtext {

// The numbers are keys for sys::localizedText. A changed value still compiles but looks up a
// different entry, so an id may only change together with the texts behind it.
constexpr uint32_t CLOSE = 3;
constexpr uint32_t NETWORK_ADDRESS = 32;
constexpr uint32_t ENTER_ADDRESS = 33;
constexpr uint32_t SCAN_NETWORK = 34;
constexpr uint32_t SECURE_CONNECTION = 36;
constexpr uint32_t IP_ADDRESS_PLACEHOLDER = 37;
constexpr uint32_t ADD = 49;
constexpr uint32_t NAME = 62;
constexpr uint32_t PORT = 63;
constexpr uint32_t URL = 64;
constexpr uint32_t PASSWORD = 66;
constexpr uint32_t SAVE = 70;
constexpr uint32_t USER = 77;
constexpr uint32_t DEVICE_DESCRIPTION = 78;
constexpr uint32_t DEVICE_PROPERTIES = 79;
constexpr uint32_t GEO_AUTHENTICATION_FAILED = 80;
constexpr uint32_t GEO_NOT_CONNECTED = 81;
constexpr uint32_t GEO_GATEWAY = 82;
constexpr uint32_t GEO_CARTESIAN = 84;
constexpr uint32_t GEO_NOT_SUPPORTED = 85;
constexpr uint32_t GEO_TYPE_NOT_SUPPORTED = 86;
constexpr uint32_t GEO_TYPE_MISMATCH = 87;
constexpr uint32_t GEO_SERVICE_TO_READ = 88;
constexpr uint32_t GEO_UNKNOWN_ERROR = 89;
constexpr uint32_t LATITUDE = 90;
constexpr uint32_t LONGITUDE = 91;
constexpr uint32_t AZIMUTH = 92;
constexpr uint32_t INTERNET_ACCESS = 93;
constexpr uint32_t HTTP_PORT = 94;
constexpr uint32_t HTTPS_PORT = 95;
constexpr uint32_t IP_ADDRESS = 96;
constexpr uint32_t USE_SSL = 97;
constexpr uint32_t OPEN_SETTINGS = 98;
constexpr uint32_t AUTHENTICATION = 99;
constexpr uint32_t GEOLOCATION = 100;
constexpr uint32_t NETWORK = 101;
constexpr uint32_t SETTINGS = 102;
constexpr uint32_t STREAM_AUTO = 103;
constexpr uint32_t VIDEO_STREAM = 104;
constexpr uint32_t SELECTION_DESCRIPTION = 105;
constexpr uint32_t DEVICE_SELECTION = 106;
constexpr uint32_t ADD_CAMERA = 107;
constexpr uint32_t ADD_SUBGROUP = 108;
constexpr uint32_t ADD_ELEMENTS = 109;
constexpr uint32_t EDIT_GROUP = 110;
constexpr uint32_t GROUP_DESCRIPTION = 111;
// This text becomes the name of the new group and not just a caption, so the group is created with
// the wording of the language in use at the click.
constexpr uint32_t NEW_GROUP = 112;
// Describes the start page of a site configured elsewhere; REMOTE_DEVICE_DESCRIPTION belongs to
// the page of a single device there.
constexpr uint32_t REMOTE_DESCRIPTION = 114;
constexpr uint32_t OPEN_IN_BROWSER = 115;
constexpr uint32_t REMOTE_DEVICE_DESCRIPTION = 116;
constexpr uint32_t DEVICES = 117;
constexpr uint32_t DEVICES_DESCRIPTION = 118;
constexpr uint32_t REMOTE_SITE_CONFIGURATION = 119;
constexpr uint32_t ALREADY_IN_SITE = 122;
constexpr uint32_t LOG_ON_REQUIRED = 123;
constexpr uint32_t VERIFICATION = 124;
constexpr uint32_t URL_OTHER_DEVICE = 125;
constexpr uint32_t NO_CONNECTION = 126;
constexpr uint32_t FIRMWARE_NOT_SUPPORTED = 127;
// The verification page picks one of three descriptions: VERIFIED_ALL when there are rows and all
// have passed, otherwise this one once a problem is noted, otherwise CHECKING.
constexpr uint32_t PROBLEMS_FOUND = 128;
constexpr uint32_t CHECKING = 129;
constexpr uint32_t VERIFIED_ALL = 130;
constexpr uint32_t IP_OTHER_DEVICE = 131;
constexpr uint32_t NOT_IN_LAN = 132;
constexpr uint32_t SEPARATE_SITE = 134;
constexpr uint32_t VALIDATING = 135;
constexpr uint32_t VERIFIED = 136;
constexpr uint32_t ADD_PIN = 159;
constexpr uint32_t REMOVE_PIN = 160;
constexpr uint32_t SERVICE_RIGHTS_REQUIRED = 161;
constexpr uint32_t SECURE_HELP_TEXT = 239;
constexpr uint32_t SECURE_HELP_TITLE = 240;
constexpr uint32_t CONNECTING = 295;
constexpr uint32_t CONFIGURATION = 384;
// Used for remote access to a site that is not gateway-managed; REMOTE_NOTE_REDIRECTED is for
// local access to one that is.
constexpr uint32_t REMOTE_NOTE_LOCAL_NETWORK = 385;
constexpr uint32_t REMOTE_NOTE_REDIRECTED = 386;

// The text in the current language; never null.
inline const char16_t* text(uint32_t id) { return sys::localizedText(sys::currentLanguage(), id); }

// The warning beside "Secure connection" while typed credentials would travel in the clear.
inline const char16_t* sentUnencrypted() {
  // Every language except German gets the English wording.
  return sys::currentLanguage() == sys::LANGUAGE_GERMAN ? u"Benutzername und Kennwort werden unverschl\u00fcsselt \u00fcbertragen."
                                                        : u"User name and password will be sent unencrypted.";
}

}  // namespace configtext
