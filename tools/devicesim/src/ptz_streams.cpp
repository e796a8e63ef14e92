#include <string>

#include "rtp_pump.h"
#include "sim_device.h"
#include "simulator_impl.h"
#include "video_loop.h"
#include "video_session_commands.h"

namespace devicesim {

// Each open stream of the device switches to the loop of its profile as the head now sees it; a
// loop already made for that view is reused, so the rest position gives the original pictures.
void SimulatorImpl::showPtzView(SimDevice* device) {
  const PtzPosition view = device->ptz().position();
  for (const VideoSessionInfo& info : sessions_->sessions(device)) {
    std::shared_ptr<const VideoLoop> current = pump_->loopOf(info.session);
    if (!current) {
      continue;
    }
    const StreamProfile profile{current->codec, current->width, current->height, current->fps};
    std::string error;
    if (std::shared_ptr<const VideoLoop> loop =
            getVideoLoop(profile, options_.loopFrames, &error, &view, false, device->reportsPtz())) {
      pump_->setLoop(info.session, std::move(loop));
    }
  }
}

}  // namespace devicesim
