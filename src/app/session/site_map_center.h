#pragma once

namespace lby {
class Lobby;
}

namespace video {
class DeviceManager;
}

namespace app {

// The location a site without a valid one is given when it is left: the centre of the box
// around its devices' geographic positions, in degrees, box and centre in 32-bit floats. False,
// out untouched, for a site with a valid location or whose devices report no position. Main
// thread only.
bool siteMapCenter(lby::Lobby& lobby, const video::DeviceManager& devices, double* latitude,
                   double* longitude);

}  // namespace app
