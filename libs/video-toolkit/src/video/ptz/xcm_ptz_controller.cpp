/*
 * Steers a camera's pan, tilt and zoom and keeps a local table of its presets. Moves, zoom and
 * lens commands are written into one buffer that update sends at a limited rate, so a newer
 * command replaces one still waiting. Preset and auxiliary commands skip that buffer and go out at
 * once. requestPresetNames sends a batch of queries whose replies fill the table and count down a
 * pending counter; the last reply posts a task to the main queue, where deliverPresets hands the
 * table to the callback. The table is also the context of the replies and tasks, so teardown can
 * cancel them by its address.
 */
#include "video/ptz/xcm_ptz_controller.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/platform/fatal_assert.h"
#include "foundation/platform/task_queue.h"
#include "foundation/utils/heap.h"
#include "video/device/device.h"
#include "video/session/stream_setting.h"
#include "xcmplus/xcm_input_stream.h"
#include "xcmplus/xcm_output_stream.h"

namespace video {

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 2 * PI;
constexpr float HALF_PI = PI / 2;
constexpr float RAD_TO_DEG = 57.29578f;
constexpr float RAD_TO_DEG_SPEED = 57.295776f;

constexpr uint8_t PTZ_WRITE = 0x80;
constexpr uint8_t PTZ_PRESET_QUERY = 0x81;
constexpr uint16_t PTZ_GROUP = 6;
constexpr uint16_t ITEM_POSITION = 0x01D0;
constexpr uint16_t ITEM_CONTINUOUS = 0x0110;
constexpr uint16_t ITEM_ZOOM = 0x0126;
constexpr uint16_t ITEM_LENS = 0x0114;
constexpr uint16_t ITEM_ORIENTATION = 0x011A;
constexpr uint16_t GROUP_OTHER = 4;
constexpr uint16_t ITEM_OTHER = 625;

constexpr uint8_t ACTION_QUERY = 1;
constexpr uint8_t ACTION_SET = 2;
constexpr uint8_t ACTION_STORE = 0x80;
constexpr uint8_t ACTION_RECALL = 0x81;
constexpr uint8_t ACTION_FINE = 0x85;
constexpr uint8_t ACTION_SCALED = 0x88;
constexpr uint8_t ACTION_CONTINUOUS = 0x89;

constexpr uint32_t AUX_MODE_COMMAND = 0x0b400131;
constexpr uint32_t AUX_VALUE_COMMAND = 0x0b2d0831;
constexpr uint32_t PTZ_CAPABILITY = 1;
constexpr uint32_t QUERIES_PER_PRESET = 4;

uint16_t presetItem(uint32_t index, uint32_t k) {
  // Each preset owns a block of 16 item numbers from 512 * 16 upward, and k picks the item within
  // it: preset 3 with k 2 gives 515 * 16 + 2 = 8242. storePresetReply undoes this.
  return static_cast<uint16_t>((index + 512) * 16 + k);
}

// Magnitude truncated and masked, bit 7 for a positive value.
uint8_t speedByte(float value, float scale, float limit, uint8_t mask) {
  // A pan of 0.5 at scale 57.295776 gives 28.6, truncated to 28, and is sent as 0x9C; -0.5 is sent
  // as 0x1C, and zero as 0. The limit is applied before the mask, so a large value saturates
  // instead of wrapping round.
  float v = std::fmax(-limit, std::fmin(limit, value * scale));
  uint8_t magnitude = static_cast<uint8_t>(static_cast<int>(std::fabs(v)) & mask);
  return static_cast<uint8_t>(magnitude | (v > 0 ? 0x80 : 0));
}

void writePresetHeader(xcmplus::XcmOutputStream& out, uint8_t first, uint16_t item, uint8_t action) {
  out.writeU8(first).writeU16(PTZ_GROUP).writeU16(item).writeU8(action);
}

float unknownValue() { return FLT_MAX; }

// Declared early because the methods below pass them as callbacks while their bodies stand at the
// end of the file.
void onPresetReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload);
void onOrientationReply(void* context, const xcmplus::XcmHeader& header,
                        xcmplus::XcmInputStream& payload);

void runPresetCompletion(void* context, void*, uint64_t) {
  auto* table = static_cast<XcmPtzController::PresetTable*>(context);
  table->owner->deliverPresets();
}

}  // namespace

XcmPtzController* XcmPtzController::create(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                           const xcmplus::XcmClient& client, uint16_t line) {
  return utils::heapNew<XcmPtzController>(heap, heap, mainQueue, client, line);
}

void XcmPtzController::destroy(XcmPtzController* controller) {
  if (controller) {
    utils::heapDelete(controller->heap_, controller);
  }
}

XcmPtzController::XcmPtzController(utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                                   const xcmplus::XcmClient& client, uint16_t line)
    : heap_(heap), client_(&ownClient_), ownClient_(client, 0, line) {
  presetTable_.mainQueue = mainQueue;
  presetTable_.owner = this;
  resetPresets();
}

XcmPtzController::~XcmPtzController() {
  // Tells a deliverPresets call further up the stack that its object is gone.
  if (destroyedFlag_) {
    *destroyedFlag_ = true;
  }
  // Replies are cut off before the tasks are cancelled, because the last reply of a read-back
  // posts a task.
  client_->unregisterCallback(nullptr, &presetTable_);
  if (presetTable_.mainQueue) {
    sys::cancelTasks(presetTable_.mainQueue, &presetTable_, nullptr);
  }
}

void XcmPtzController::onSessionStarted(const StreamSetting& setting, IVideoSession*) {
  // The orientation counts as not set until the device reports it, so moves made before the reply
  // use the mirrored coordinates.
  orientation_.store(false, std::memory_order_release);
  if (setting.camera && setting.camera->hasCapabilities(PTZ_CAPABILITY)) {
    xcmplus::XcmOutputStream out;
    out.writeU16(PTZ_GROUP).writeU16(ITEM_ORIENTATION).writeU8(ACTION_QUERY);
    client_->sendRequest(0, PTZ_COMMAND, out, onOrientationReply, &presetTable_);
  }
}

void XcmPtzController::onSessionStopped() {
  client_->unregisterCallback(nullptr, &presetTable_);
  // The replies of a running read-back no longer come: it ends, so that another may start.
  presetTable_.pending.store(0, std::memory_order_release);
}

void XcmPtzController::onSessionStateChanged(const VideoSessionInfo&, uint32_t) {}

void XcmPtzController::update(uint64_t now) {
  // Zero means nothing is waiting. Within the spacing the command stays queued, and whatever the
  // buffer holds when the time is up is what goes out.
  if (queuedCommand_ == 0 || now - lastSend_ < SEND_SPACING) {
    return;
  }
  xcmplus::XcmOutputStream out;
  out.writeBytes(buffer_, writePosition_);
  client_->sendRequest(0, queuedCommand_, out, nullptr, nullptr);
  lastSend_ = now;
  queuedCommand_ = 0;
}

bool XcmPtzController::getPosition(float* pan, float* tilt, float* zoom) const {
  *pan = pan_;
  *tilt = tilt_;
  *zoom = zoom_;
  return true;
}

void XcmPtzController::beginPayload() {
  // Gives up any command not yet sent. The command is marked as queued before its bytes are
  // written, so the whole payload has to be in place before update runs again.
  queuedCommand_ = PTZ_COMMAND;
  writePosition_ = 0;
}

void XcmPtzController::write(const void* data, uint32_t size) {
  // Going over the buffer is a programming error and ends in the assertion, not in a shortened
  // command.
  FATAL_ASSERT_MSG(writePosition_ + size <= MAX_BUFFER_SIZE, "ptr + size <= buffer + MAX_BUFFER_SIZE");
  std::memcpy(buffer_ + writePosition_, data, size);
  writePosition_ += size;
}

void XcmPtzController::writeU8(uint8_t value) { write(&value, 1); }

void XcmPtzController::writeU16(uint16_t value) {
  // High byte first, whatever the byte order of the host.
  uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  write(bytes, 2);
}

void XcmPtzController::moveToPosition(float pan, float tilt, float zoom, uint8_t flags, bool b1,
                                      bool b2) {
  // Without the orientation flag both axes are mirrored: a quarter turn becomes three quarters,
  // sent as about 27000 hundredths of a degree, and a tilt up becomes a tilt down.
  if (!isOrientationSet()) {
    pan = std::fmod(TWO_PI - pan, TWO_PI);
    tilt = -tilt;
  }
  uint8_t callerFlags = static_cast<uint8_t>(flags | (b1 ? 2 : 0) | (b2 ? 4 : 0));
  // Brings any angle into one turn. fmod keeps the sign, so -3 PI becomes -PI here and the
  // correction below lifts it to PI.
  pan = std::fmod(pan + TWO_PI, TWO_PI);
  if (pan < 0) {
    pan += TWO_PI;
  }
  // The device counts tilt from 0 to 180 degrees, so level becomes 90 degrees and is sent as about
  // 9000.
  tilt = std::fmax(-HALF_PI, std::fmin(HALF_PI, tilt)) + HALF_PI;
  // Float rounding may land a hair on the turn; the device wants values below one turn.
  uint32_t panValue = static_cast<uint32_t>(pan * RAD_TO_DEG * 100.0f) % 36000;
  uint16_t tiltValue = static_cast<uint16_t>(std::fmin(18000.0f, tilt * RAD_TO_DEG * 100.0f));
  // With caller bit 2 set, zoom is sent as 0; otherwise it goes in hundredths, with negative
  // values raised to 0.
  uint16_t zoomValue = (callerFlags & 4) ? 0 : static_cast<uint16_t>(std::fmax(0.0f, zoom * 100.0f));
  // The device has bits 0 and 2 the other way round from the caller, while bit 1 stays: caller
  // flags 6 are sent as 3, and 1 is sent as 4.
  uint8_t deviceFlags = static_cast<uint8_t>(((callerFlags >> 2) & 1) | (callerFlags & 2) |
                                             ((callerFlags & 1) << 2));
  beginPayload();
  writeU8(PTZ_WRITE);
  writeU16(PTZ_GROUP);
  writeU16(ITEM_POSITION);
  writeU8(ACTION_SET);
  writeU16(static_cast<uint16_t>(panValue));
  writeU16(tiltValue);
  writeU16(zoomValue);
  writeU8(deviceFlags);
  writeU8(0);
}

void XcmPtzController::setZoomValue(float value) {
  beginPayload();
  writeU8(PTZ_WRITE);
  writeU16(PTZ_GROUP);
  writeU16(ITEM_ZOOM);
  writeU8(ACTION_SET);
  // Tenths here, unlike the hundredths of moveToPosition: 2.5 is sent as 25.
  writeU16(static_cast<uint16_t>(std::fmax(0.0f, value * 10.0f)));
}

void XcmPtzController::setLensMode(uint8_t mode) {
  beginPayload();
  writeU8(PTZ_WRITE);
  writeU16(PTZ_GROUP);
  writeU16(ITEM_LENS);
  writeU8(ACTION_SET);
  writeU16(mode);
}

void XcmPtzController::queueContinuous(uint8_t action, uint8_t pan, uint8_t tilt, uint8_t zoom) {
  beginPayload();
  writeU8(PTZ_WRITE);
  writeU16(PTZ_GROUP);
  writeU16(ITEM_CONTINUOUS);
  writeU8(action);
  writeU8(pan);
  writeU8(tilt);
  writeU8(zoom);
}

void XcmPtzController::moveContinuous(float pan, float tilt, float zoom, bool onlyIfChanged) {
  // All three axes must be within the tolerance of the last request for the command to be skipped;
  // one changed axis sends all of them.
  if (onlyIfChanged && std::fabs(pan - pan_) < 0.0001f && std::fabs(tilt - tilt_) < 0.0001f &&
      std::fabs(zoom - zoom_) < 0.0001f) {
    return;
  }
  // Zoom has only three bits of magnitude: 0.5 times 10 is sent as 0x85, and anything from 0.7 up
  // saturates at 0x87.
  queueContinuous(ACTION_CONTINUOUS, speedByte(pan, RAD_TO_DEG_SPEED, 127, 127),
                  speedByte(tilt, RAD_TO_DEG_SPEED, 127, 127), speedByte(zoom, 10, 7, 7));
  // Remembered for the comparison above and returned by getPosition.
  pan_ = pan;
  tilt_ = tilt;
  zoom_ = zoom;
}

void XcmPtzController::moveContinuousFine(float pan, float tilt, float zoom, bool onlyIfChanged) {
  // Compared with the last fine move only, and with a wider tolerance than moveContinuous uses.
  if (onlyIfChanged && std::fabs(pan - finePan_) < 0.001f && std::fabs(tilt - fineTilt_) < 0.001f &&
      std::fabs(zoom - fineZoom_) < 0.001f) {
    return;
  }
  // The steps are coarser, with 15 levels for pan and tilt and 7 for zoom: a pan of 0.2 gives 3
  // and is sent as 0x83.
  queueContinuous(ACTION_FINE, speedByte(pan, 15, 15, 15), speedByte(tilt, 15, 15, 15),
                  speedByte(zoom, 7, 7, 7));
  finePan_ = pan;
  fineTilt_ = tilt;
  fineZoom_ = zoom;
}

void XcmPtzController::moveContinuousScaled(float pan, float tilt, float zoom) {
  // Same byte scaling as the fine move but another action code. There is no comparison, so every
  // call queues a command.
  queueContinuous(ACTION_SCALED, speedByte(pan, 15, 15, 15), speedByte(tilt, 15, 15, 15),
                  speedByte(zoom, 7, 7, 7));
}

void XcmPtzController::sendAuxCommand(uint32_t value) {
  xcmplus::XcmOutputStream mode;
  mode.writeU8(2);
  // The mode request goes out ahead of the value, as two separate requests, neither of them
  // waiting for a reply.
  client_->sendRequest(0, AUX_MODE_COMMAND, mode, nullptr, nullptr);
  xcmplus::XcmOutputStream data;
  data.writeU32(value);
  client_->sendRequest(0, AUX_VALUE_COMMAND, data, nullptr, nullptr);
}

void XcmPtzController::storePreset(uint32_t index) {
  if (index >= PTZ_PRESET_COUNT) {
    return;
  }
  // The local entry changes at once, without waiting for the device to confirm.
  presetTable_.presets[index].defined = 1;
  xcmplus::XcmOutputStream out;
  writePresetHeader(out, PTZ_WRITE, presetItem(index, 0), ACTION_STORE);
  client_->sendRequest(0, PTZ_COMMAND, out, nullptr, nullptr);
}

void XcmPtzController::recallPreset(uint32_t index) {
  if (index >= PTZ_PRESET_COUNT) {
    return;
  }
  xcmplus::XcmOutputStream out;
  writePresetHeader(out, PTZ_WRITE, presetItem(index, 0), ACTION_RECALL);
  client_->sendRequest(0, PTZ_COMMAND, out, nullptr, nullptr);
}

void XcmPtzController::setPresetName(uint32_t index, const char16_t* name) {
  if (index >= PTZ_PRESET_COUNT) {
    return;
  }
  PtzPreset& preset = presetTable_.presets[index];
  uint32_t kept = 0;
  // The local copy is cut to leave room for the terminator, while the device is sent the whole
  // name below. A null name gives an empty one in both places.
  for (; name && name[kept] && kept < PTZ_PRESET_NAME_UNITS - 1; ++kept) {
    preset.name[kept] = name[kept];
  }
  preset.name[kept] = 0;
  xcmplus::XcmOutputStream out;
  writePresetHeader(out, PTZ_WRITE, presetItem(index, 2), ACTION_SET);
  for (uint32_t i = 0; name && name[i]; ++i) {
    out.writeU16(name[i]);
  }
  out.writeU16(0);
  client_->sendRequest(0, PTZ_COMMAND, out, nullptr, nullptr);
}

const PtzPreset* XcmPtzController::getPreset(uint32_t index) const {
  return index < PTZ_PRESET_COUNT ? &presetTable_.presets[index] : nullptr;
}

bool XcmPtzController::isPresetDefined(uint32_t index) const {
  return index < PTZ_PRESET_COUNT && presetTable_.presets[index].defined != 0;
}

uint32_t XcmPtzController::getPresetCount() const { return PTZ_PRESET_COUNT; }

void XcmPtzController::clearPreset(uint32_t index) {
  if (index >= PTZ_PRESET_COUNT) {
    return;
  }
  // Marked undefined locally straight away; the three writes that follow go to items 1, 7 and 2 of
  // the preset's block, the last with nothing after its header.
  presetTable_.presets[index].defined = 0;
  xcmplus::XcmOutputStream first;
  writePresetHeader(first, PTZ_WRITE, presetItem(index, 1), ACTION_SET);
  first.writeU16(0);
  client_->sendRequest(0, PTZ_COMMAND, first, nullptr, nullptr);
  xcmplus::XcmOutputStream second;
  writePresetHeader(second, PTZ_WRITE, presetItem(index, 7), ACTION_SET);
  second.writeU16(1);
  client_->sendRequest(0, PTZ_COMMAND, second, nullptr, nullptr);
  xcmplus::XcmOutputStream name;
  writePresetHeader(name, PTZ_WRITE, presetItem(index, 2), ACTION_SET);
  client_->sendRequest(0, PTZ_COMMAND, name, nullptr, nullptr);
}

void XcmPtzController::setCallback(PtzPresetCallback callback, void* context) {
  callback_ = callback;
  callbackContext_ = context;
}

void XcmPtzController::resetPresets() {
  for (uint32_t i = 0; i < PTZ_PRESET_COUNT; ++i) {
    PtzPreset& p = presetTable_.presets[i];
    p.index = i;
    std::memset(p.name, 0, sizeof p.name);
    // FLT_MAX stands for a value the device has not supplied; it stays when the query fails or the
    // reply is too short.
    p.value3 = unknownValue();
    p.value4 = unknownValue();
    p.defined = 0;
  }
}

bool XcmPtzController::requestPresetNames() {
  // One read-back at a time: the counter falls to zero with the last reply or when the session
  // stops.
  if (presetTable_.pending.load(std::memory_order_acquire) > 0) {
    return false;
  }
  // Late replies of an earlier read-back must not count down the new one or write into the fresh
  // table.
  client_->unregisterCallback(onPresetReply, &presetTable_);
  resetPresets();
  // The full count is set before the first query is sent; counting up along the way could let an
  // early reply reach zero and finish too soon.
  presetTable_.pending.fetch_add(PTZ_PRESET_COUNT * QUERIES_PER_PRESET, std::memory_order_acq_rel);
  for (uint32_t i = 0; i < PTZ_PRESET_COUNT; ++i) {
    // Items 1 to 4 are the defined mark, the name and the two values, as storePresetReply reads
    // them.
    for (uint32_t k = 1; k <= QUERIES_PER_PRESET; ++k) {
      xcmplus::XcmOutputStream out;
      writePresetHeader(out, PTZ_PRESET_QUERY, presetItem(i, k), ACTION_QUERY);
      client_->sendRequest(0, PTZ_COMMAND, out, onPresetReply, &presetTable_);
    }
  }
  return true;
}

void XcmPtzController::deliverPresets() {
  // The callback may take itself away, or close the session and destroy this controller.
  bool destroyed = false;
  destroyedFlag_ = &destroyed;
  for (const PtzPreset& p : presetTable_.presets) {
    // Tested again for each preset, because the previous call may have removed the callback.
    if (!callback_) {
      break;
    }
    callback_(callbackContext_, p.index, p.name, p.value3, p.value4, p.defined != 0);
    if (destroyed) {
      // No member may be touched any more, not even to clear destroyedFlag_.
      return;
    }
  }
  if (callback_) {
    // A null name marks the end of the list; the index 0 in this call is not a preset.
    callback_(callbackContext_, 0, nullptr, 0, 0, true);
    if (destroyed) {
      return;
    }
  }
  destroyedFlag_ = nullptr;
}

namespace {

void storePresetReply(XcmPtzController::PresetTable& table, xcmplus::XcmInputStream& payload) {
  if (payload.unread() < 6) {
    return;
  }
  // Skips the leading byte and the group, then the action after the item number. Item 8242 gives
  // number 515 and k 2, which is the name of preset 3.
  payload.skip(3);
  uint16_t item = payload.readU16();
  payload.skip(1);
  uint32_t number = item / 16;
  uint32_t k = item % 16;
  // The lower bound comes first, since number - 512 would wrap for smaller numbers.
  if (number < 512 || number - 512 >= PTZ_PRESET_COUNT) {
    return;
  }
  PtzPreset& preset = table.presets[number - 512];
  switch (k) {
    case 1:
      // The mark is accepted as two bytes or as one; an empty payload leaves the entry as it was.
      if (payload.unread() >= 2) {
        preset.defined = payload.readU16() != 0;
      } else if (payload.unread() == 1) {
        preset.defined = payload.readU8() != 0;
      }
      break;
    case 2: {
      uint32_t units = 0;
      // Stops at a zero unit, at the end of the payload or when only the terminator still fits.
      while (payload.unread() >= 2 && units < PTZ_PRESET_NAME_UNITS - 1) {
        char16_t unit = payload.readU16();
        if (unit == 0) {
          break;
        }
        preset.name[units++] = unit;
      }
      preset.name[units] = 0;
      break;
    }
    case 3:
    case 4:
      if (payload.unread() >= 2) {
        // Sent in ten-thousandths: 15000 becomes 1.5.
        float value = payload.readU16() / 10000.0f;
        (k == 3 ? preset.value3 : preset.value4) = value;
      }
      break;
    default:
      break;
  }
}

void onPresetReply(void* context, const xcmplus::XcmHeader& header, xcmplus::XcmInputStream& payload) {
  auto* table = static_cast<XcmPtzController::PresetTable*>(context);
  if (header.errorCode == 0) {
    storePresetReply(*table, payload);
  }
  // Failed replies count as well, or the read-back would never end. fetch_sub returns the value
  // before the subtraction, so 1 marks the last reply, and the delivery is moved to the main
  // queue.
  if (table->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    sys::postTask(table->mainQueue, runPresetCompletion, table, nullptr, 0);
  }
}

void onOrientationReply(void* context, const xcmplus::XcmHeader& header,
                        xcmplus::XcmInputStream& payload) {
  auto* table = static_cast<XcmPtzController::PresetTable*>(context);
  if (header.errorCode != 0 || payload.unread() < 5) {
    return;
  }
  // This reply starts with the group, without the leading byte that preset replies carry, so its
  // header is five bytes long.
  uint16_t group = payload.readU16();
  uint16_t item = payload.readU16();
  payload.skip(1);
  if (group == PTZ_GROUP && item == ITEM_ORIENTATION && payload.unread() >= 2) {
    if (payload.readU16() == 1) {
      table->owner->setOrientation();
    }
  } else if (group == GROUP_OTHER && item == ITEM_OTHER && payload.unread() >= 4) {
    payload.readU32();
  }
}

}  // namespace

}  // namespace video
