/*
 * Fills one device entry from a member reader, tag by tag in a fixed sequence.
 */
#include "lobby/lobby_device_reader.h"

namespace lby {

// The chain stops at the first read that returns false, so the entry can then be partly filled and
// should not be used as complete. Each width must match its destination field. Text limits are
// given in bytes, but the limit for the wide name is in units.
bool readDeviceMembers(LobbyMemberReader* reader, LobbyDeviceEntry* d) {
  namespace tag = devicetag;
  return reader->readExact<4>(tag::LIP4, d->localIpv4) &&
         reader->readExact<16>(tag::LIP6, d->localIpv6) &&
         reader->readText(tag::XURL, d->externalHost, sizeof(d->externalHost)) &&
         reader->readExact<2>(tag::LHTP, &d->localHttpPort) &&
         reader->readExact<2>(tag::XHTP, &d->externalHttpPort) &&
         reader->readExact<2>(tag::LHSP, &d->localHttpsPort) &&
         reader->readExact<2>(tag::XHSP, &d->externalHttpsPort) &&
         reader->readExact<2>(tag::LINE, &d->line) && reader->readExact<2>(tag::STRM, &d->stream) &&
         reader->readExact<1>(tag::SHTP, &d->useHttps) && reader->readExact<6>(tag::DMAC, d->mac) &&
         reader->readWideText(tag::NAME, d->name, LOBBY_LABEL_UNITS) &&
         reader->readText(tag::DUSR, d->user, sizeof(d->user)) &&
         reader->readText(tag::DPWD, d->password, sizeof(d->password)) &&
         reader->readExact<4>(tag::DGID, &d->groupId);
}

}  // namespace lby
