// The configuration most agent tests run on: one adapter with two channels,
// eleven 1000-unit drives, an enclosure, a striped, a mirrored and a parity array,
// a single drive, a dedicated and a pool spare, and a bridge controller.
#pragma once

#include "snmp/tests/fake_service.h"

namespace vmr::snmp::testing {

struct StandardConfig {
  uint32_t adapter, bridge, channel1, channel2, enclosure;
  uint32_t devices[11];
  uint32_t stripe, mirror, parity;
  uint32_t single, dedicated_spare, pool_spare;
};

inline StandardConfig MakeStandardConfig(FakeService& svc) {
  using namespace api::comp;
  StandardConfig c{};
  svc.AddServer();
  c.adapter = svc.AddAdapter("Corvane 3200S", 3, 2);
  c.channel1 = svc.AddChannel(c.adapter);
  c.channel2 = svc.AddChannel(c.adapter);
  for (int i = 0; i < 11; ++i)
    c.devices[i] = svc.AddDevice(i < 6 ? c.channel1 : c.channel2, static_cast<uint16_t>(i % 6),
                                 2000);
  c.enclosure = svc.AddEnclosure(c.channel2, 2, "Tower bay");
  c.bridge = svc.AddAdapter("KRT-2100", 1, 0);
  c.stripe = svc.AddArray("Data0", kRaid0, 2, 1);
  svc.AddMember(c.stripe, c.devices[0]);
  svc.AddMember(c.stripe, c.devices[1]);
  c.mirror = svc.AddArray("Mirror1", kRaid1, 2, 1);
  svc.AddMember(c.mirror, c.devices[2]);
  svc.AddMember(c.mirror, c.devices[3]);
  c.parity = svc.AddArray("Parity5", kRaid5, 4, 2);
  for (int i = 4; i < 8; ++i) svc.AddMember(c.parity, c.devices[i]);
  c.single = svc.AddSingle(c.devices[8]);
  c.dedicated_spare = svc.AddSpare(c.devices[9], kSpareDedicated, 1, c.mirror);
  c.pool_spare = svc.AddSpare(c.devices[10], kSparePool, 2, 0);
  return c;
}

}  // namespace vmr::snmp::testing
