// The MIB built from a scripted service: rows, values, links and capacities, the
// table loader's reload rule, and what a failed build leaves.
#include <gtest/gtest.h>

#include "snmp/agent.h"
#include "snmp/varbind_util.h"
#include "snmp/tests/standard_config.h"
#include "testing/fake_clock.h"

namespace vmr::snmp {
namespace {

using testing::FakeService;
using testing::MakeStandardConfig;
using testing::StandardConfig;

// Builds entry-prefix.column.row, the OID of one table cell.
Oid Instance(int group, uint32_t column, uint32_t row) {
  Oid o = TableEntryPrefix(group);
  o.push_back(column);
  o.push_back(row);
  return o;
}

class MibBuildTest : public ::testing::Test {
 protected:
  // The value of a column of the row whose column `key_column` holds `key`.
  MibValue Column(int group, uint32_t column, uint32_t row) {
    // The agent is asked by GET; a miss fails the expectation but still returns whatever req.value
    // holds.
    VariableRequest req;
    req.oid = Instance(group, column, row);
    EXPECT_EQ(agent_.acyc_get(req), kAccessFound) << OidToString(req.oid);
    return req.value;
  }
  MibRow VolumeSet(const std::string& name) {
    // The store is read inside WithMib, and a copy of the matched row is returned; the match is on
    // column 2, the volume set's name.
    return agent_.WithMib([&](MibStore& s) {
      MibRow* r = s.FindIf(kGroupVolumeSet, [&](const MibRow& r) { return r.columns[2].text == name; });
      EXPECT_NE(r, nullptr) << name;
      return r ? *r : MibRow{};
    });
  }
  // Turns verbose logging on and captures stdout around Init, so tests can search the log text;
  // Init's result is kept in init_ok_.
  std::string CapturedInit() {
    agent_.log().acyc_setverbose(true);
    ::testing::internal::CaptureStdout();
    bool ok = agent_.Init(0, nullptr, nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    init_ok_ = ok;
    return out;
  }

  FakeService svc_;
  // agent_ is built from svc_, which is declared before it, so that order must stay.
  Agent agent_{svc_};
  bool init_ok_ = false;
};

TEST_F(MibBuildTest, StandardConfigurationFillsEveryGroup) {
  StandardConfig c = MakeStandardConfig(svc_);
  ASSERT_TRUE(agent_.Init(0, nullptr, nullptr));
  agent_.WithMib([&](MibStore& s) {
    EXPECT_EQ(s.Rows(kGroupStorageDevice).size(), 11u);
    EXPECT_EQ(s.Rows(kGroupStorageController).size(), 2u);
    EXPECT_EQ(s.Rows(kGroupEnclosure).size(), 1u);
    // 2 channels, 11 devices, 1 enclosure, 1 bridge.
    EXPECT_EQ(s.Rows(kGroupBusPort).size(), 15u);
    EXPECT_EQ(s.Rows(kGroupPhysicalExtent).size(), 11u);
    EXPECT_EQ(s.Rows(kGroupProtectedSpace).size(), 9u);
    EXPECT_EQ(s.Rows(kGroupVolumeSet).size(), 4u);
    EXPECT_EQ(s.Rows(kGroupRedundancyGroup).size(), 3u);
    EXPECT_EQ(s.Rows(kGroupWorldwideId).size(), 13u);
    EXPECT_EQ(s.Rows(kGroupBusPortAssociation).size(), 12u);  // 11 devices + enclosure
    // The dedicated spare serves the mirror's 2 members; the pool spare group 2's 4.
    EXPECT_EQ(s.Rows(kGroupSpareAssociation).size(), 6u);
    // In each of these groups the indices run 1, 2, 3 and so on with no gap.
    for (int g : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 16}) {
      ASSERT_FALSE(s.Rows(g).empty()) << g;
      uint32_t expect = 1;
      for (const MibRow& r : s.Rows(g)) EXPECT_EQ(r.index, expect++) << "group " << g;
    }
    // Groups 1, 14 and 17 are scalar groups: each must have its single block.
    for (int g : {1, 14, 17}) EXPECT_NE(s.Scalar(g), nullptr) << g;
    // Group 12 and 13 rows carry the index of the association they describe.
    for (int g : {12, 13})
      for (const MibRow& r : s.Rows(g)) {
        // Rows of groups 12 and 13 have no index of their own; they share the index of their
        // association row, whose type name tells which group they belong to.
        MibRow* a = s.FindRow(kGroupAssociation, r.index);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->columns[2].text, g == 12 ? "Physical Organization" : "Spare Organization");
      }
  });

  // Volume-set capacities are taken from column 3 of the rows found by name.
  EXPECT_EQ(VolumeSet("Data0").columns[3].integer, 2000);
  EXPECT_EQ(VolumeSet("Mirror1").columns[3].integer, 1000);
  EXPECT_EQ(VolumeSet("Parity5").columns[3].integer, 3000);
  EXPECT_EQ(VolumeSet("UNNAMED SINGLE").columns[3].integer, 1000);

  EXPECT_EQ(Column(kGroupStorageController, 2, 1).text, "Corvane 3200S 3 2");
  EXPECT_EQ(Column(kGroupWorldwideId, 3, 1).text, "Corvane Corvane 3200S 3 2");
  EXPECT_EQ(Column(kGroupStorageDevice, 2, 1).integer, 3);  // a disk
  EXPECT_EQ(Column(kGroupStorageDevice, 3, 1).text, "QUENDA   QD-9100LW        0004 ");
  EXPECT_EQ(Column(kGroupStorageDevice, 6, 1).integer, 1000);
  EXPECT_EQ(Column(kGroupRedundancyGroup, 2, 2).integer, 3);  // the mirror
  EXPECT_EQ(Column(kGroupEnclosure, 2, 1).integer, 4);
  EXPECT_EQ(Column(kGroupEnclosure, 3, 1).text, "Tower bay");
  // Adapters come first: the bridge's port, then the channel ports, which answer
  // the controller's SCSI ID once linked, then the devices' ports.
  EXPECT_EQ(Column(kGroupBusPort, 5, 1).text, "SCSI ID: not given, LUN: not given");
  // Rows 2 and 3 are the two channel ports, which both answer the controller's ID.
  EXPECT_EQ(Column(kGroupBusPort, 5, 2).text, "SCSI ID: 7");
  EXPECT_EQ(Column(kGroupBusPort, 5, 3).text, "SCSI ID: 7");
  EXPECT_EQ(Column(kGroupBusPort, 5, 5).text, "SCSI ID: 1, LUN: 0");
  (void)c;
}

// In the mirror, the first member's protected space is usable (1000) and the second's is 0; each
// of the parity set's four extents gives 250 to protection.
TEST_F(MibBuildTest, ProtectionPartsFollowTheRedundancy) {
  MakeStandardConfig(svc_);
  ASSERT_TRUE(agent_.Init(0, nullptr, nullptr));
  agent_.WithMib([&](MibStore& s) {
    std::vector<int32_t> mirror_usable, parity_protection;
    MibRow* mirror = s.FindIf(kGroupVolumeSet, [](const MibRow& r) { return r.columns[2].text == "Mirror1"; });
    MibRow* parity = s.FindIf(kGroupVolumeSet, [](const MibRow& r) { return r.columns[2].text == "Parity5"; });
    for (const MibRow& ps : s.Rows(kGroupProtectedSpace)) {
      if (ps.volume_set == mirror->index) mirror_usable.push_back(ps.columns[2].integer);
      if (ps.volume_set == parity->index)
        parity_protection.push_back(s.FindRow(kGroupPhysicalExtent, ps.ref)->columns[3].integer);
    }
    EXPECT_EQ(mirror_usable, (std::vector<int32_t>{1000, 0}));
    EXPECT_EQ(parity_protection, (std::vector<int32_t>{250, 250, 250, 250}));
  });
}

TEST_F(MibBuildTest, AnUncomputableArrayLeavesTheArraysAfterItComputed) {
  using namespace api::comp;
  // Nine devices of 2000 on one channel are split over four arrays; the first three arrays cannot
  // be computed: an odd mirror member count, a declared count of 3 with 2 members, and RAID 3.
  svc_.AddServer();
  uint32_t adapter = svc_.AddAdapter("Corvane 3200S");
  uint32_t ch = svc_.AddChannel(adapter);
  uint32_t d[9];
  for (int i = 0; i < 9; ++i) d[i] = svc_.AddDevice(ch, static_cast<uint16_t>(i), 2000);
  uint32_t odd = svc_.AddArray("OddMirror", kRaid1, 3);
  for (int i = 0; i < 3; ++i) svc_.AddMember(odd, d[i]);
  uint32_t short_array = svc_.AddArray("Short", kRaid0, 3);  // says 3, has 2
  svc_.AddMember(short_array, d[3]);
  svc_.AddMember(short_array, d[4]);
  uint32_t raid3 = svc_.AddArray("Raid3", kRaid3, 2);
  svc_.AddMember(raid3, d[5]);
  svc_.AddMember(raid3, d[6]);
  uint32_t last = svc_.AddArray("Last", kRaid0, 2);
  svc_.AddMember(last, d[7]);
  svc_.AddMember(last, d[8]);

  std::string log = CapturedInit();
  ASSERT_TRUE(init_ok_) << log;
  // Each array that cannot be computed is left at capacity 0 with a warning, Init still succeeds,
  // and the array after them is still computed (2000).
  EXPECT_EQ(VolumeSet("OddMirror").columns[3].integer, 0);
  EXPECT_EQ(VolumeSet("Short").columns[3].integer, 0);
  EXPECT_EQ(VolumeSet("Raid3").columns[3].integer, 0);
  EXPECT_EQ(VolumeSet("Last").columns[3].integer, 2000);
  EXPECT_NE(log.find("fixup_array_capacities: warning, odd drive count for mirroring array\n"),
            std::string::npos);
  EXPECT_NE(log.find("fixup_array_capacities: warning, drive count consistency failure\n"),
            std::string::npos);
  EXPECT_NE(log.find("fixup_array_capacities: illegal RAID type\n"), std::string::npos);
  EXPECT_NE(log.find("MIB successfully rebuilt\n"), std::string::npos);
}

TEST_F(MibBuildTest, DeviceTypesFollowThePeripheralType) {
  svc_.AddServer();
  uint32_t ch = svc_.AddChannel(svc_.AddAdapter("Corvane 3200S"));
  // Pairs of peripheral type and expected device-type value; rows are numbered in the order the
  // devices are added, so the k-th pair is checked at row k.
  const std::pair<uint16_t, int32_t> kTypes[] = {{0, 3}, {1, 12}, {4, 6}, {5, 8},
                                                 {7, 7}, {8, 14}, {11, 1}, {13, 2}};
  for (auto [peripheral, type] : kTypes)
    svc_.AddDevice(ch, peripheral, 2000, api::comp::kDeviceOk, peripheral);
  ASSERT_TRUE(agent_.Init(0, nullptr, nullptr));
  uint32_t row = 1;
  for (auto [peripheral, type] : kTypes)
    EXPECT_EQ(Column(kGroupStorageDevice, 2, row++).integer, type) << peripheral;
}

TEST_F(MibBuildTest, ConnectionLostOnEveryPassGivesUpAfterEightReloads) {
  MakeStandardConfig(svc_);
  // Every pass loses the connection; 9 time-stamp calls are the first load plus 8 reloads, after
  // which Init fails and no MIB is built.
  svc_.connection_lost_passes = 1000;
  std::string log = CapturedInit();
  EXPECT_FALSE(init_ok_);
  EXPECT_EQ(svc_.time_stamp_calls, 9);
  size_t reloads = 0;
  for (size_t p = 0; (p = log.find("acyc_loadvxmgrtables: table reload initiated\n", p)) != std::string::npos; ++p)
    ++reloads;
  EXPECT_EQ(reloads, 8u);
  EXPECT_NE(log.find("acyc_loadvxmgrtables: maximum table reloads exceeded\n"), std::string::npos);
  EXPECT_FALSE(agent_.acyc_MIBbuilt());
}

TEST_F(MibBuildTest, ConnectionLostOnceReloadsAndBuilds) {
  MakeStandardConfig(svc_);
  // One lost pass costs one reload: 2 time-stamp calls, then the build succeeds.
  svc_.connection_lost_passes = 1;
  std::string log = CapturedInit();
  EXPECT_TRUE(init_ok_);
  EXPECT_EQ(svc_.time_stamp_calls, 2);
  EXPECT_NE(log.find("VX Manager tables successfully reloaded\n"), std::string::npos);
}

TEST_F(MibBuildTest, ConnectionToAMissingComponentForcesAReload) {
  MakeStandardConfig(svc_);
  // A physical connection that names component 999, which is not present, fails the consistency
  // check on every pass, so the loader reloads up to the limit (9 calls) and Init fails.
  svc_.AddConnection(ConnectionTable::kPhysical, 999, 3);
  std::string log = CapturedInit();
  EXPECT_FALSE(init_ok_);
  EXPECT_NE(log.find("acyc_loadvxmgrtables:\tconsistency check, phyconn.back = 999\n"),
            std::string::npos);
  EXPECT_EQ(svc_.time_stamp_calls, 9);
}

TEST_F(MibBuildTest, PhysicalToLogicalFaultIsOnlyLogged) {
  MakeStandardConfig(svc_);
  // A bad physical-to-logical connection is logged but forces no reload: one time-stamp call and a
  // successful Init.
  svc_.AddConnection(ConnectionTable::kPhysicalToLogical, 3, 999);
  std::string log = CapturedInit();
  EXPECT_TRUE(init_ok_);
  EXPECT_NE(log.find("acyc_loadvxmgrtables:\tconsistency check, phylogconn.forward = 999\n"),
            std::string::npos);
  EXPECT_EQ(svc_.time_stamp_calls, 1);
}

TEST_F(MibBuildTest, FailedRebuildAnswersGenErrUntilTheNextTrigger) {
  StandardConfig c = MakeStandardConfig(svc_);
  ASSERT_TRUE(agent_.Init(0, nullptr, nullptr));
  // The event delivered next starts a rebuild that cannot read the stamp, so the MIB is left
  // unbuilt.
  svc_.stamp_status = api::kStatusNotConnected;
  svc_.Deliver(testing::MakeEvent(5, "VXMGR.MSG", 1));

  VmrVarBind vb{};
  ASSERT_TRUE(OidFromVector(&vb.name, Instance(kGroupStorageDevice, 1, 1)));
  VmrVarBindList list{&vb, 1};
  int32_t status = 0, index = 0;
  agent_.Query(VMR_PDU_GET, &list, &status, &index);
  EXPECT_EQ(status, VMR_SNMP_GEN_ERR);
  // The error index names the first, and only, varbind.
  EXPECT_EQ(index, 1);
  agent_.Query(VMR_PDU_GET, &list, &status, &index);  // no trigger: still unbuilt
  EXPECT_EQ(status, VMR_SNMP_GEN_ERR);

  // Only a new trigger retries the build; once it succeeds, column 1 of device row 1 answers the
  // integer 1.
  svc_.stamp_status = api::kStatusOk;
  svc_.Deliver(testing::MakeEvent(5, "VXMGR.MSG", 1));
  agent_.Query(VMR_PDU_GET, &list, &status, &index);
  EXPECT_EQ(status, VMR_SNMP_NO_ERROR);
  EXPECT_EQ(vb.value.type, VMR_ASN_INTEGER);
  EXPECT_EQ(vb.value.value.number, 1);
  VarBindFree(&vb);
  (void)c;
}

TEST_F(MibBuildTest, ConfigurationEventRebuildsBeforeTheNextAnswer) {
  MakeStandardConfig(svc_);
  ASSERT_TRUE(agent_.Init(0, nullptr, nullptr));
  // The standard configuration has 11 devices, so the new one would be row 12; without an event
  // the MIB already built still lacks it.
  uint32_t extra = svc_.AddDevice(3, 14, 4000);
  (void)extra;
  VariableRequest req;
  req.oid = Instance(kGroupStorageDevice, 1, 12);
  EXPECT_EQ(agent_.acyc_get(req), kAccessNoSuchVariable);  // no event yet: the old MIB
  svc_.Deliver(testing::MakeEvent(5, "VXMGR.MSG", 1, api::kSevInformational));
  req.oid = Instance(kGroupStorageDevice, 6, 12);
  ASSERT_EQ(agent_.acyc_get(req), kAccessFound);
  // The device was added with 4000 and its capacity column answers 2000.
  EXPECT_EQ(req.value.integer, 2000);
}

// A service started again on another configuration raises no event about it; its new
// stamp alone rebuilds the MIB before the next answer. A service that does not answer
// leaves the MIB that is held.
TEST_F(MibBuildTest, AServiceOnANewStampIsRebuiltBeforeTheNextAnswer) {
  // FakeClock lets the test step past kServiceCheckInterval, which governs how often a request
  // looks at the service's stamp.
  vmr::testing::FakeClock clock;
  MakeStandardConfig(svc_);
  ASSERT_TRUE(agent_.Init(0, nullptr, nullptr));
  svc_.AddDevice(3, 14, 4000);
  VariableRequest req;
  req.oid = Instance(kGroupStorageDevice, 6, 12);
  // The interval has passed and the stamp is looked at, but it is unchanged, so the MIB already
  // built is kept.
  clock.Advance(kServiceCheckInterval);
  EXPECT_EQ(agent_.acyc_get(req), kAccessNoSuchVariable);  // the same stamp: the MIB held
  svc_.MoveStamp();
  // A walk's next request looks again only once the interval has passed.
  const int looks = svc_.time_stamp_calls;
  EXPECT_EQ(agent_.acyc_get(req), kAccessNoSuchVariable);
  EXPECT_EQ(svc_.time_stamp_calls, looks);
  clock.Advance(kServiceCheckInterval);
  // With the interval passed, the moved stamp is seen and the MIB is rebuilt before the answer, so
  // row 12 now answers.
  ASSERT_EQ(agent_.acyc_get(req), kAccessFound);
  EXPECT_EQ(req.value.integer, 2000);

  // A moved stamp that cannot be read leaves the MIB that is held, so row 12 is still found.
  svc_.stamp_status = api::kStatusNotConnected;
  svc_.MoveStamp();
  clock.Advance(kServiceCheckInterval);
  req.oid = Instance(kGroupStorageDevice, 6, 12);
  EXPECT_EQ(agent_.acyc_get(req), kAccessFound);
}

}  // namespace
}  // namespace vmr::snmp
