// The request dispatch over a store filled by hand: GETNEXT never skips an instance
// and always moves forward, around every group boundary; GET and SET answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "snmp/mib_access.h"

namespace vmr::snmp {
namespace {

class MibAccessTest : public ::testing::Test {
 protected:
  // store_ is built from log_ and resolver_ from store_ and log_, so log_, store_ and resolver_
  // must stay declared in that order at the end of the class; the resolver is given nullptr as its
  // second argument.
  MibAccessTest() : store_(log_), resolver_(store_, nullptr, log_) {}

  // Every group but 4 and 13 gets rows; groups 2 and 18 have gaps in their indices.
  void Fill() {
    // Scalar groups get one block whose columns 1 to columns hold 100 * g + c, so group 1 column 1
    // holds 101, the value the revision test expects.
    for (int g = 1; g <= kGroupCount; ++g) {
      const GroupInfo& info = Group(g);
      if (info.scalar) {
        MibRow* s = store_.acycmiba_newscalar(g);
        for (uint32_t c = 1; c <= info.columns; ++c) s->columns[c] = MibValue::Int(100 * g + c);
        continue;
      }
      // Groups 4 and 13 get no rows at all, so their tables are empty and GETNEXT must step over
      // them.
      if (g == kGroupEnclosure || g == kGroupSpareAssociation) continue;
      // The storage-device table gets 4 rows; every other table gets (g % 3) + 1 rows, for example
      // 3 rows for group 5 and 1 row for group 6.
      int rows = g == kGroupStorageDevice ? 4 : (g % 3) + 1;
      for (int i = 0; i < rows; ++i) {
        MibRow* r = store_.acycmiba_newrow(g);
        // Only columns from 2 up are given values, as text such as "g5c2" naming group and column.
        for (uint32_t c = 2; c <= info.columns; ++c)
          r->columns[c] = MibValue::Text("g" + std::to_string(g) + "c" + std::to_string(c));
      }
    }
    // Holes: a removed row in group 2, and a trap log whose oldest rows are gone.
    auto& dev = store_.Rows(kGroupStorageDevice);
    // Rows are numbered upward from 1, so erasing the second device row leaves indices 1, 3 and 4;
    // the Get cases rely on index 2 being absent and index 3 present.
    dev.erase(dev.begin() + 1);
    // New trap-log rows are appended and the two oldest are then dropped, so the indices that
    // remain no longer start at 1.
    for (int i = 0; i < 3; ++i) store_.acycmiba_newrow(kGroupTrapLog);
    store_.DropFirstRow(kGroupTrapLog);
    store_.DropFirstRow(kGroupTrapLog);
    // Bus-port associations take over association indices: not consecutive.
    store_.Rows(kGroupBusPortAssociation).front().index = 7;
  }

  // Builds the expected answer list without the resolver: prefix.column.0 for each column of a
  // scalar group whose block exists, and prefix.column.index for every column and row of a table.
  std::vector<Oid> Instances() {
    std::vector<Oid> all;
    for (int g = 1; g <= kGroupCount; ++g) {
      const GroupInfo& info = Group(g);
      Oid prefix = GroupPrefix(g);
      if (info.scalar) {
        if (store_.Scalar(g) == nullptr) continue;
        for (uint32_t c = 1; c <= info.columns; ++c) {
          Oid o = prefix;
          o.push_back(c);
          o.push_back(0);
          all.push_back(o);
        }
        continue;
      }
      // Column is the outer loop and row the inner one, but the sort below decides the final order
      // anyway.
      for (uint32_t c = 1; c <= info.columns; ++c)
        for (const MibRow& r : store_.Rows(g)) {
          Oid o = prefix;
          o.push_back(c);
          o.push_back(r.index);
          all.push_back(o);
        }
    }
    // Sorted with CompareOid, so the list is in the same order that GETNEXT must follow and can be
    // searched with upper_bound.
    std::sort(all.begin(), all.end(), [](const Oid& a, const Oid& b) { return CompareOid(a, b) < 0; });
    return all;
  }

  // OIDs around every boundary: every prefix of every instance and group prefix,
  // each with its last sub-identifier moved by one either way and extended.
  std::vector<Oid> Probes(const std::vector<Oid>& instances) {
    // A set drops the many duplicate probes that neighbouring instances produce and keeps them in
    // order.
    std::set<Oid> probes;
    auto around = [&probes](const Oid& o) {
      for (size_t n = 0; n <= o.size(); ++n) {
        // n runs from 0, so the empty OID and every proper prefix are probed as well as the whole
        // OID.
        Oid p(o.begin(), o.begin() + static_cast<long>(n));
        probes.insert(p);
        if (n > 0) {
          Oid q = p;
          q.back() += 1;
          probes.insert(q);
          if (p.back() > 0) {
            // After += 1, subtracting 2 gives p.back() - 1; the guard keeps a 0 from wrapping to
            // the largest value.
            q.back() -= 2;
            probes.insert(q);
          }
          q = p;
          // The largest sub-identifier probes the very end of that subtree.
          q.back() = 0xffffffffu;
          probes.insert(q);
        }
        // Each prefix is also extended by 0, 1, 5 and the largest value, which lands before, on
        // and after child nodes.
        for (uint32_t tail : {0u, 1u, 5u, 0xffffffffu}) {
          Oid q = p;
          q.push_back(tail);
          probes.insert(q);
        }
      }
    };
    for (const Oid& o : instances) around(o);
    // The loop runs to kGroupCount + 1 so a group past the last one is probed too; columns 0, 1, 2
    // and 40 cover the spots before, on and past real columns.
    for (int g = 1; g <= kGroupCount + 1; ++g) {
      Oid p = kViewOid;
      p.push_back(static_cast<uint32_t>(g));
      for (uint32_t c : {0u, 1u, 2u, 40u}) {
        Oid q = p;
        q.push_back(1);
        q.push_back(1);
        q.push_back(c);
        around(q);
      }
    }
    around(kNextComparisonRoot);
    // The OIDs 1.4 and 2 lie far outside the view, so nothing lies between them and the view's
    // edges.
    probes.insert(Oid{1, 4});
    probes.insert(Oid{2});
    return {probes.begin(), probes.end()};
  }

  DiagLog log_;
  MibStore store_;
  MibResolver resolver_;
};

TEST_F(MibAccessTest, GetNextAnswersTheNextInstanceFromAnyOid) {
  Fill();
  std::vector<Oid> instances = Instances();
  ASSERT_GT(instances.size(), 100u);
  std::vector<Oid> probes = Probes(instances);
  for (const Oid& probe : probes) {
    // upper_bound gives the first instance strictly greater than the probe; when there is none,
    // the resolver must report the end of the MIB instead of an instance.
    auto expected = std::upper_bound(instances.begin(), instances.end(), probe,
                                     [](const Oid& a, const Oid& b) { return CompareOid(a, b) < 0; });
    VariableRequest req;
    req.oid = probe;
    int result = resolver_.GetNext(req);
    if (expected == instances.end()) {
      EXPECT_EQ(result, kAccessAfterMib) << OidToString(probe) << " -> " << OidToString(req.oid);
      continue;
    }
    ASSERT_EQ(result, kAccessFound) << OidToString(probe);
    EXPECT_EQ(req.oid, *expected) << "from " << OidToString(probe);
    // Even when a probe is itself an instance, the answer lies strictly after it, so a walk cannot
    // stall.
    EXPECT_GT(CompareOid(req.oid, probe), 0);
  }
}

TEST_F(MibAccessTest, WalkReturnsEveryInstanceInOrderThenEndsTheView) {
  Fill();
  std::vector<Oid> walked;
  VariableRequest req;
  req.oid = {1, 3, 6, 1, 4, 1, 64999, 2};
  while (resolver_.GetNext(req) == kAccessFound) {
    walked.push_back(req.oid);
    // Caps the loop so a resolver that keeps answering Found cannot hang the test.
    ASSERT_LT(walked.size(), 10000u);
  }
  EXPECT_EQ(walked, Instances());
  ASSERT_FALSE(walked.empty());
  // A table is walked column by column.
  Oid first_device_col2 = TableEntryPrefix(kGroupStorageDevice);
  first_device_col2.insert(first_device_col2.end(), {2, 1});
  auto it = std::find(walked.begin(), walked.end(), first_device_col2);
  ASSERT_NE(it, walked.end());
  // Because tables are walked column-major, the entry just before column 2 of device row 1 is
  // column 1 of the last device row (index 4 after the erase in Fill).
  EXPECT_EQ((*(it - 1)).back(), store_.Rows(kGroupStorageDevice).back().index);
}

TEST_F(MibAccessTest, GetNextOnTheEnterpriseNodeStartsAtTheRevision) {
  Fill();
  VariableRequest req;
  req.oid = {1, 3, 6, 1, 4, 1, 64999, 2};
  ASSERT_EQ(resolver_.GetNext(req), kAccessFound);
  EXPECT_EQ(OidToString(req.oid), "1.3.6.1.4.1.64999.2.12.1.1.0");
  EXPECT_EQ(req.value.integer, 101);
}

struct GetCase {
  const char* name;
  Oid oid;
  int result;
};

TEST_F(MibAccessTest, GetAndSetAnswerByPlace) {
  Fill();
  const Oid dev = TableEntryPrefix(kGroupStorageDevice);
  auto with = [](Oid o, std::initializer_list<uint32_t> tail) {
    o.insert(o.end(), tail);
    return o;
  };
  const GetCase cases[] = {
      {"scalar instance", {1, 3, 6, 1, 4, 1, 64999, 2, 12, 1, 2, 0}, kAccessFound},
      {"scalar column past the last", {1, 3, 6, 1, 4, 1, 64999, 2, 12, 1, 3, 0}, kAccessNoSuchVariable},
      {"scalar without instance 0", {1, 3, 6, 1, 4, 1, 64999, 2, 12, 1, 2, 1}, kAccessNoSuchVariable},
      {"table row", with(dev, {3, 3}), kAccessFound},
      {"removed row", with(dev, {3, 2}), kAccessNoSuchVariable},
      {"column only", with(dev, {3}), kAccessNoSuchVariable},
      {"column 0", with(dev, {0, 1}), kAccessNoSuchVariable},
      {"the view itself", kViewOid, kAccessNoSuchVariable},
      {"before the view", {1, 3, 6, 1, 4, 1, 64999, 2, 11, 5}, kAccessBeforeMib},
      {"short, before", {1, 3, 6, 1, 4, 1, 64999, 1}, kAccessBeforeMib},
      {"after the view", {1, 3, 6, 1, 4, 1, 64999, 2, 14, 1}, kAccessAfterMib},
      {"short, after", {1, 3, 6, 1, 4, 1, 65000}, kAccessAfterMib},
      {"empty table", with(TableEntryPrefix(kGroupEnclosure), {1, 1}), kAccessNoSuchVariable},
      {"no group 19", {1, 3, 6, 1, 4, 1, 64999, 2, 12, 19, 1, 0}, kAccessNoSuchVariable},
  };
  for (const GetCase& c : cases) {
    VariableRequest get;
    get.oid = c.oid;
    EXPECT_EQ(resolver_.Get(get), c.result) << c.name;
    VariableRequest set;
    set.oid = c.oid;
    // SET never writes: a present instance is read-only, and the place codes for before-MIB,
    // after-MIB and no-such-variable map one to one onto their SET codes.
    int expected_set = c.result == kAccessFound            ? kSetReadOnly
                       : c.result == kAccessBeforeMib      ? kSetBeforeMib
                       : c.result == kAccessAfterMib       ? kSetAfterMib
                                                           : kSetNoSuchVariable;
    EXPECT_EQ(resolver_.Set(set), expected_set) << c.name;
  }
}

TEST_F(MibAccessTest, MissingColumnValueIsAnInternalFailure) {
  Fill();
  // resize(3) keeps only indices 0 to 2, so asking for column 4 finds no stored value.
  store_.Rows(kGroupVolumeSet).front().columns.resize(3);  // columns 3.. lost
  VariableRequest req;
  req.oid = TableEntryPrefix(kGroupVolumeSet);
  req.oid.insert(req.oid.end(), {4, 1});
  // Verbose mode is needed for the failure line to reach the captured stdout.
  log_.acyc_setverbose(true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(resolver_.Get(req), kAccessInternalFailure);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "volume_set_table_access: internal failure\n");
}

// Indices start at 1 and rise; after index 1 is dropped the next trap-log row is 3, not 1;
// destroying the MIB clears the bus ports and restarts their numbering at 1, but the trap log
// keeps its two rows and its count scalar.
TEST(MibStoreTest, RowsNumberUpwardAndRebuildsKeepTheTrapLog) {
  DiagLog log;
  MibStore store(log);
  EXPECT_EQ(store.acycmiba_newrow(kGroupBusPort)->index, 1u);
  EXPECT_EQ(store.acycmiba_newrow(kGroupBusPort)->index, 2u);
  store.acycmiba_newscalar(kGroupTrapLogCount);
  store.acycmiba_newrow(kGroupTrapLog);
  store.acycmiba_newrow(kGroupTrapLog);
  store.DropFirstRow(kGroupTrapLog);
  EXPECT_EQ(store.acycmiba_newrow(kGroupTrapLog)->index, 3u);  // never reused
  EXPECT_EQ(store.acycmiba_newscalar(kGroupTrapLogCount), nullptr);  // one block only
  store.acyc_destroyMIB();
  EXPECT_TRUE(store.Rows(kGroupBusPort).empty());
  EXPECT_EQ(store.acycmiba_newrow(kGroupBusPort)->index, 1u);
  EXPECT_EQ(store.Rows(kGroupTrapLog).size(), 2u);
  EXPECT_NE(store.Scalar(kGroupTrapLogCount), nullptr);
}

// An association row holds the type's name in column 2 and, in columns 3 and 4, the OIDs of column
// 1 of the two rows it links (physical extent rows 3 and 9 here); types 12 and 0 are refused and
// add no row.
TEST(MibStoreTest, AssociationsNameBothRowsAndRefuseUnknownTypes) {
  DiagLog log;
  MibStore store(log);
  MibRow* a = store.add_association(kAssocSpareOrganization, kGroupPhysicalExtent, 3,
                                    kGroupPhysicalExtent, 9);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->columns[2].text, "Spare Organization");
  EXPECT_EQ(OidToString(a->columns[3].oid), "1.3.6.1.4.1.64999.2.12.6.1.1.1.3");
  EXPECT_EQ(OidToString(a->columns[4].oid), "1.3.6.1.4.1.64999.2.12.6.1.1.1.9");
  EXPECT_EQ(store.add_association(12, 1, 1, 2, 2), nullptr);
  EXPECT_EQ(store.add_association(0, 1, 1, 2, 2), nullptr);
  EXPECT_EQ(store.Rows(kGroupAssociation).size(), 1u);
}

}  // namespace
}  // namespace vmr::snmp
